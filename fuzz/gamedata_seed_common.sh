# Shared by the gamedata seed scripts: writes the test game in both forms into a temporary
# folder named by $work, using the developer tool given as $2.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$2" data make-test-game "$work/plain" >/dev/null
"$2" data make-test-game "$work/scrambled" --scrambled >/dev/null
mkdir -p "$1"
