#!/usr/bin/env bash
# Regenerates the window icon, the three language banners and the platform icons (hicolor sizes
# in icons/, termiva.png, termiva.ico).
# Needs ImageMagick 6 (convert), fonts-dejavu-core and fonts-wqy-microhei.
# Usage: resources/make-images.sh   (writes next to this script)
set -euo pipefail
cd "$(dirname "$0")"

sans_bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
for f in "$sans_bold" "$sans" "$cjk"; do
    [[ -f $f ]] || { echo "missing font $f" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Icon: a thermometer with a scale on a blue tile, and a small signal wave beside it.
# Rendered at 4x and scaled down for clean edges.
convert -size 512x512 gradient:'#2f86c9'-'#0d3b66' -alpha set \
    \( -size 512x512 xc:none -fill white -draw 'roundrectangle 16,16 495,495 96,96' \) \
    -compose DstIn -composite -compose Over \
    -fill white -draw 'roundrectangle 196,64 292,360 48,48' \
    -fill white -draw 'circle 244,372 244,452' \
    -fill '#e5383b' -draw 'roundrectangle 220,180 268,380 24,24' \
    -fill '#e5383b' -draw 'circle 244,372 244,428' \
    -stroke white -strokewidth 10 -fill none \
    -draw 'line 316,120 372,120' -draw 'line 316,176 352,176' -draw 'line 316,232 372,232' \
    -draw 'line 316,288 352,288' \
    -stroke '#8fd3ff' -strokewidth 14 -fill none \
    -draw 'path "M 52,236 C 72,176 100,176 120,236 S 160,296 176,236"' \
    "$tmp/icon.miff"
convert "$tmp/icon.miff" -resize 128x128 -depth 8 -strip "$tmp/icon.png"
cp "$tmp/icon.png" images/shouhuiicon_07.png

# The sizes desktops look for in the hicolor theme (128 is termiva.png, below).
mkdir -p icons
for size in 16 22 24 32 48 64 256; do
    convert "$tmp/icon.miff" -resize ${size}x${size} -depth 8 -strip "PNG32:icons/termiva-$size.png"
done

# Banner background: blue gradient with a lighter rule along the bottom.
convert -size 81x600 gradient:'#0d3b66'-'#2f86c9' -rotate 90 \
    -fill '#8fd3ff' -draw 'rectangle 0,77 599,78' "$tmp/bg.png"
convert "$tmp/icon.png" -resize 60x60 "$tmp/icon60.png"

# banner <file> <font for the line> <line>
banner() {
    convert "$tmp/bg.png" \
        "$tmp/icon60.png" -geometry +14+9 -composite \
        -font "$sans_bold" -pointsize 30 -fill white -annotate +88+36 'Termiva' \
        -font "$2" -pointsize 15 -fill '#dbeeff' -annotate +90+63 "$3" \
        -strip -quality 92 -sampling-factor 4:4:4 "images/$1"
}
banner logoE.jpg "$sans" 'HART temperature transmitter configuration'
banner logo1.jpg "$cjk" 'HART 温度变送器组态软件'
banner Protuguese1.jpg "$sans" 'Configuração de transmissores de temperatura HART'

# Desktop icon and the Windows icon resource (one 128x128 true-colour image).
cp "$tmp/icon.png" termiva.png
# ImageMagick only writes 32-bit icon entries, so the 24-bit one is put together here:
# directory, BITMAPINFOHEADER (double height), bottom-up BGR rows, AND mask (1 = transparent).
le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
xor_size=$((128 * 128 * 3)); and_size=$((128 * 128 / 8))
{
    printf '\x00\x00\x01\x00\x01\x00'
    printf '\x80\x80\x00\x00\x01\x00\x18\x00'; le32 $((40 + xor_size + and_size)); le32 22
    le32 40; le32 128; le32 256; printf '\x01\x00\x18\x00'
    le32 0; le32 $((xor_size + and_size)); le32 0; le32 0; le32 0; le32 0
    convert "$tmp/icon.png" -background '#ffffff' -alpha remove -alpha off -flip -depth 8 bgr:-
    convert "$tmp/icon.png" -alpha extract -threshold 50% -flip pbm:- | tail -c "$and_size"
} > termiva.ico
