#!/bin/sh
# Small images carrying the colour profiles the ICC tests read, in JPEG, PNG and TIFF. The sRGB,
# Adobe RGB (1998) compatible and gray profiles are icc-profiles-free's; Display P3 is built with
# Little CMS from its primaries (D65 white, the sRGB curve). Expected values: exiftool -icc_profile:all.
set -eu
cd "$(dirname "$0")"
ICC=/usr/share/color/icc
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/p3.c" <<'C'
#include <lcms2.h>
int main(int argc, char** argv) {
    (void)argc;
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(NULL, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* name = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(name, "en", "US", "Display P3");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, name);
    cmsSetProfileVersion(p, 4.3);
    return cmsSaveProfileToFile(p, argv[1]) ? 0 : 1;
}
C
cc -o "$tmp/p3" "$tmp/p3.c" -llcms2
"$tmp/p3" "$tmp/DisplayP3.icc"
for fmt in jpg png tif; do
  convert -size 8x6 gradient:red-blue -profile "$ICC/sRGB.icc" "srgb.$fmt"
  convert -size 8x6 gradient:red-blue -profile "$ICC/compatibleWithAdobeRGB1998.icc" "adobergb.$fmt"
  convert -size 8x6 gradient:red-blue -profile "$tmp/DisplayP3.icc" "p3.$fmt"
  convert -size 8x6 gradient:white-black -colorspace Gray -profile "$ICC/Gray.icc" "gray.$fmt"
done
# Three pages in Adobe RGB (1998) with a title and a rating, for the user guide's picture.
convert -size 64x48 plasma:fractal -seed 7 \( -size 64x48 gradient:orange-navy \) \( -size 48x64 radial-gradient:white-teal \) \
  -depth 8 -profile "$ICC/compatibleWithAdobeRGB1998.icc" -compress lzw pages.tif
exiftool -q -overwrite_original -XMP-dc:Title="Three pages" -XMP-xmp:Rating=5 -XMP-dc:Subject="sample" pages.tif
