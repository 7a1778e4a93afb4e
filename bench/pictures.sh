#!/usr/bin/env bash
# The benchmark's pictures, for bench/run and bench/bands to source: their table, and the
# making of them (make_source's picture through ppmtoilbm, then make_variant for the kinds
# ppmtoilbm does not write) into build-bench/pictures, each made once and kept.
# Sourcing it builds build-bench (the program and the bench tools) and sets root, bin, pics.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$root/build-bench
pics=$bin/pictures

cmake -S "$root" -B "$bin" -DRASTELLE_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bin" -j2 >/dev/null
mkdir -p "$pics"

# name  width height  source          ppmtoilbm options  [kind make_variant makes of it]
pictures=(
    "1x1             1    1    blocky:8    -maxplanes 8 -fixplanes 1 -compress"
    "320x200_5p      320  200  blocky:32   -maxplanes 8 -fixplanes 5 -compress"
    "4k_8p_byterun1  4096 4096 blocky:256  -maxplanes 8 -fixplanes 8 -compress"
    "4k_8p_plain     4096 4096 blocky:256  -maxplanes 8 -fixplanes 8 -nocompress"
    "4k_ham6         4096 4096 photo       -ham6 -compress"
    "4k_ham8         4096 4096 photo       -ham8 -compress"
    "4k_24p_blocky   4096 4096 blocky:4096 -24force -compress"
    "4k_24p_photo    4096 4096 photo       -24force -compress"
    "8k_24p_photo    8192 8192 photo       -24force -compress"
    "4k_pbm          4096 4096 blocky:256  -maxplanes 8 -fixplanes 8 -compress  pbm"
    "320x200_ham6    320  200  photo       -ham6 -compress"
    "320x200_sham    320  200  photo       -ham6 -compress  sham"
    "4k_ham6_pchg    4096 4096 photo       -ham6 -compress  pchg"
    "4k_8p_vdat      4096 4096 blocky:256  -maxplanes 8 -fixplanes 8 -compress  vdat"
    "4k_rgb8         4096 4096 photo       -24force -compress  rgb8"
    "4k_deep         4096 4096 photo       -24force -compress  deep"
)

# Keeps in `pictures` only the entries named (in the table's order).
keep_pictures() {
    local kept=() entry name wanted
    for entry in "${pictures[@]}"; do
        read -r name _ <<<"$entry"
        for wanted in "$@"; do
            [ "$name" = "$wanted" ] && kept+=("$entry")
        done
    done
    pictures=("${kept[@]}")
}

# Takes the entry named out of `pictures`.
drop_picture() {
    local kept=() entry name
    for entry in "${pictures[@]}"; do
        read -r name _ <<<"$entry"
        [ "$name" = "$1" ] || kept+=("$entry")
    done
    pictures=("${kept[@]}")
}

# Makes each picture of `pictures` that is not in $pics yet.
make_pictures() {
    local entry name width height source options variant
    for entry in "${pictures[@]}"; do
        read -r name width height source options <<<"$entry"
        variant=
        case "$options" in *" pbm"|*" sham"|*" pchg"|*" vdat"|*" rgb8"|*" deep") variant=${options##* }; options=${options% *} ;; esac
        [ -s "$pics/$name.iff" ] && continue
        echo "making $name.iff" >&2
        # Word splitting wanted: the source is a kind and its count, the options several.
        # shellcheck disable=SC2086
        "$bin/make_source" "$width" "$height" ${source/:/ } |
            ppmtoilbm $options > "$pics/$name.tmp" 2>/dev/null
        if [ -n "$variant" ]; then
            "$bin/make_variant" "$variant" "$pics/$name.tmp" "$pics/$name.tmp2"
            mv "$pics/$name.tmp2" "$pics/$name.tmp"
        fi
        # Only a whole picture takes the name: an interrupted making starts over next time.
        mv "$pics/$name.tmp" "$pics/$name.iff"
    done
}
