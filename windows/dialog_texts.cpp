// UTF-8 source: the compiler turns the Chinese texts into UTF-16 wide literals.
#include "dialog_texts.h"

const wchar_t kMenuSetLog[] = L"Set log";
const wchar_t kMenuAbout[] = L"About";
const wchar_t kMenuDelete[] = L"Delete";
const wchar_t kMenuClear[] = L"Clear";

// Each filter is pairs of zero-terminated texts, a display text and then its pattern; the
// literal's own terminator supplies the empty text that ends the list after the last explicit
// "\0".
const wchar_t kKeyFileFilter[] = L"KEY文件(*.*)\0*.*\0";
// The second pair shows the usual list names but matches "*.*", so a list of any name can be
// chosen; a chosen file is then judged by its content and name elsewhere.
const wchar_t kSignatureFileFilter[] =
    L"PGP签名(*.sig;*.asc)\0*.sig;*.asc\0校验和列表(*SUMS;*.sha256;CHECKSUM*;...)\0*.*\0";
const wchar_t kLogFileFilter[] = L"LOG文件(*.*)\0*.*\0";
const wchar_t kFolderDialogTitle[] = L"选择PGP签名文件夹";

const wchar_t kSelectKeyFirst[] = L"Please select KEY file first.";
const wchar_t kOopsCaption[] = L"Oops...";
const wchar_t kInvalidKeyFile[] = L"Invalid key file";
const wchar_t kErrorCaption[] = L"ERROR";
const wchar_t kCautionCaption[] = L"Caution";
const wchar_t kCreateLogError[] = L"Create log file error";
const wchar_t kLogErrorCaption[] = L"Error";
const wchar_t kCloseQuestion[] = L"Close the program?";
const wchar_t kClosingCaption[] = L"Closing";
const wchar_t kWorkerHungText[] = L"Verify thread seems hangup, please terminate it by yourself";
const wchar_t kWarningCaption[] = L"Warning";
const wchar_t kLibraryInitError[] = L"ERROR: Failed to initialize pellax lib!";

const char kAboutVersionFormat[] = "Notarix, Version: %s.";

// The result is the bare kCreateLogError text when log_refusal_cause gives null, otherwise that
// text, one space and the cause.
std::wstring log_error_text(log_open_result result) {
    std::wstring text = kCreateLogError;
    const char *cause = log_refusal_cause(result);
    if (cause != nullptr) {
        text += L' ';
        // The causes are plain ASCII.
        for (const char *at = cause; *at != '\0'; ++at) {
            // Each byte is cast to unsigned char before widening, so the value maps straight to
            // the same UTF-16 code unit instead of sign-extending a byte above 127.
            text += static_cast<wchar_t>(static_cast<unsigned char>(*at));
        }
    }
    return text;
}
