#!/bin/sh
# Seeds for the font-data fuzz target: small images of every pixel format, packed and plain,
# in both versions, written by plavo-tool.
set -e
"$2" font data-samples "$1" >/dev/null
