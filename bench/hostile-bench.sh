#!/usr/bin/env bash
# Times notarix on hostile signature and key files of 100 MB, with its peak memory. Each shape
# once grew with the square of the file or kept every packet.
# Signature files, against the good key file:
#   bindings   a good signature, a key packet, then 25-octet subkey bindings naming that key
#   user-ids   a good signature, then empty user id packets
#   strangers  a good signature, then signatures by a key that is not in the key file
#   newlines   line feeds only, read as armor
# Key files, against a good signature (the block over 4 MiB is left out; the others verify):
#   key-bindings   the key followed by 25-octet bindings naming it, before its user id
#   key-user-ids   the good key, then empty user id packets
#   key-strangers  the good key, then signatures by another key
#   key-attribute  the good key, then one user attribute as large as the file
# Usage: bench/hostile-bench.sh [path to notarix]   (default: build/linux/notarix)
#        NOTARIX_BENCH_MB sets the size of the files (100).
set -euo pipefail
cd "$(dirname "$0")/.."
notarix=$(realpath "${1:-build/linux/notarix}")
mb=${NOTARIX_BENCH_MB:-100}

work=$(mktemp -d)
home=$work/gnupg
trap 'gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -m 700 "$home"
gpg_() { gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase '' "$@"; }
gpg_ --quick-gen-key 'Notarix Hostile <hostile@notarix.invalid>' rsa2048 sign never
gpg_ --export >"$work/key.gpg"
echo "signed data" >"$work/data.bin"
gpg_ --detach-sign --output "$work/good.sig" "$work/data.bin"

# The hostile files, each named <shape>.bin with its signature <shape>.bin.sig beside it.
fpr=$(gpg_ --with-colons --fingerprint | awk -F: '/^fpr/ { print $10; exit }')
python3 - "$work" "$mb" "$fpr" <<'EOF'
import sys

work, mb = sys.argv[1], int(sys.argv[2])
issuer = bytes.fromhex(sys.argv[3])[-8:]  # the key id

def packets(data):
    # (tag, whole packet) of a binary stream in either header format.
    out, i = [], 0
    while i < len(data):
        first = data[i]
        if first & 0x40:
            tag, n, i2 = first & 0x3F, data[i + 1], i + 2
            if n >= 224:
                n = int.from_bytes(data[i + 2:i + 6], "big") if n == 255 else None
                i2 = i + 6
            elif n >= 192:
                n, i2 = ((n - 192) << 8) + data[i + 2] + 192, i + 3
        else:
            tag, kind = (first >> 2) & 0x0F, first & 3
            size = {0: 1, 1: 2, 2: 4}[kind]
            n, i2 = int.from_bytes(data[i + 1:i + 1 + size], "big"), i + 1 + size
        out.append((tag, data[i:i2 + n]))
        i = i2 + n
    return out

def write(name, head, unit, total, data=b"signed data\n"):
    with open(f"{work}/{name}.bin", "wb") as f:
        f.write(data)
    with open(f"{work}/{name}.bin.sig", "wb") as f:
        f.write(head)
        count = max(0, (total - len(head)) // len(unit))
        block = unit * max(1, (1 << 20) // len(unit))
        for _ in range(count // (len(block) // len(unit))):
            f.write(block)
        f.write(unit * (count % (len(block) // len(unit))))

key = open(f"{work}/key.gpg", "rb").read()
good = open(f"{work}/good.sig", "rb").read()
parts = packets(key)
key_packet = parts[0][1]
binding = bytes([0xC2, 23, 4, 0x18, 1, 8, 0, 10, 9, 16]) + issuer + bytes([0, 0, 0xAB, 0xCD, 0, 1, 1])
assert len(binding) == 25
# The good signature with its issuer (the end of its issuer fingerprint) changed: no key of the
# key file made it.
stranger = bytearray(good)
at = stranger.index(issuer)
stranger[at:at + 4] = b"\xde\xad\xbe\xef"
size = mb << 20
write("bindings", good + key_packet, binding, size)
write("user-ids", good, bytes([0xCD, 0]), size)
write("strangers", good, bytes(stranger), size)
write("newlines", b"", b"\n", size)

def write_key(name, head, unit, tail=b""):
    write(name, good, b"\n", 0)
    with open(f"{work}/{name}.gpg", "wb") as f:
        f.write(head)
        count = (size - len(head) - len(tail)) // len(unit)
        block = unit * max(1, (1 << 20) // len(unit))
        for _ in range(count // (len(block) // len(unit))):
            f.write(block)
        f.write(unit * (count % (len(block) // len(unit))))
        f.write(tail)

rest = b"".join(raw for _, raw in parts[1:])
write_key("key-bindings", key_packet, binding, rest)
write_key("key-user-ids", key, bytes([0xCD, 0]))
# Judging goes by the issuer key id, so every copy of it changes here.
write_key("key-strangers", key, good.replace(issuer, b"\xde\xad\xbe\xef" + issuer[4:]))
body = size - len(key) - 6
write_key("key-attribute", key + bytes([0xD1, 0xFF]) + body.to_bytes(4, "big"), b"\x01")
EOF

echo "notarix: $notarix"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
printf '%-10s %8s %7s %7s %9s  %s\n' shape 'size MB' 'wall s' 'user s' 'peak MiB' 'first console line'
for shape in bindings user-ids strangers newlines key-bindings key-user-ids key-strangers \
    key-attribute; do
    key=$work/key.gpg
    measured=$shape.bin.sig
    if [[ $shape == key-* ]]; then
        key=$work/$shape.gpg
        measured=$shape.gpg
    fi
    file=$work/$shape.bin
    bytes=$(stat -c %s "$work/$measured")
    /usr/bin/time -f '%e %U %M' -o "$work/time" "$notarix" -k "$key" -f "$file" >"$work/out" 2>&1 || true
    read -r wall user peak_kib < <(tail -n 1 "$work/time")
    printf '%-10s %8.1f %7s %7s %9.1f  %s\n' "$shape" "$(echo "$bytes / 1048576" | bc -l)" "$wall" "$user" \
        "$(echo "$peak_kib / 1024" | bc -l)" "$(head -n 1 "$work/out" | cut -c1-60)"
done
