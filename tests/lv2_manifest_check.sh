#!/usr/bin/env bash
# Checks the built LV2 bundle as validators and hosts read it:
#   lv2_manifest_check.sh <bundle folder> <plug-in URI>
# - sord_validate finds no error against LV2's own schema files (the bundles
#   in LV2_SCHEMA_DIR, default /usr/lib/lv2, that describe no plug-in: the
#   vocabularies lv2-dev installs);
# - lilv, which most hosts use, reads the author's e-mail as a mailto:
#   address, not as a file in the bundle.
# Exits 77 (skipped) when sord_validate (sordi) or lv2info (lilv-utils) is
# not installed.
set -u
bundle=$(cd "$1" && pwd) || exit 1
uri=$2
schemaDir=${LV2_SCHEMA_DIR:-/usr/lib/lv2}

if ! command -v sord_validate >/dev/null || ! command -v lv2info >/dev/null; then
    echo "sord_validate or lv2info is not installed (packages sordi, lilv-utils): skipped"
    exit 77
fi

schemas=()
for manifest in "$schemaDir"/*.lv2/manifest.ttl; do
    if ! grep -q 'lv2:Plugin' "$manifest"; then
        schemas+=("$(dirname "$manifest")"/*.ttl)
    fi
done
if [ ${#schemas[@]} -eq 0 ]; then
    echo "no LV2 schema in $schemaDir (package lv2-dev)"
    exit 1
fi

report=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1)
echo "$report" | tail -n 1
if ! echo "$report" | grep -q '^Found 0 errors'; then
    echo "$report" | head -n 80
    exit 1
fi

info=$(LV2_PATH="$(dirname "$bundle"):$schemaDir" lv2info "$uri" 2>&1)
if ! echo "$info" | grep -E '^\s*Author Email:\s+mailto:'; then
    echo "$info" | head -n 20
    exit 1
fi
