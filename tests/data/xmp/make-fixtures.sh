#!/bin/sh
# Small images whose XMP packets exiftool wrote: a title (with a German alternative), a rating,
# keywords and a creator. Expected values: exiftool -xmp:all.
set -eu
cd "$(dirname "$0")"
for fmt in jpg png tif gif; do
  convert -size 8x6 gradient:red-blue "tagged.$fmt"
  exiftool -q -overwrite_original -XMP-dc:Title="Harbour at dusk" -XMP-dc:Title-de="Hafen am Abend" \
    -XMP-xmp:Rating=4 -XMP-dc:Subject="harbour" -XMP-dc:Subject="boats, evening" -XMP-dc:Subject="Café" \
    -XMP-dc:Creator="Ada Lovelace" -XMP-dc:Creator="Charles Babbage" -XMP-xmp:CreatorTool="corvane fixtures" "tagged.$fmt"
done
