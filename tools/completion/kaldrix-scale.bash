# bash completion for kaldrix-scale: source this file, or install it as
# /usr/share/bash-completion/completions/kaldrix-scale. The option list is checked against
# the tool's own table by tests/tool/usage_test.py.

# The file pattern below is an extended glob (bash-completion turns extglob on).
shopt -s extglob

_kaldrix_scale() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}

  case $prev in
    -s | --size | --test-card)
      COMPREPLY=($(compgen -W "320x240 640x480 1280x720 1920x1080 3840x2160" -- "$cur"))
      return
      ;;
    -g | --geometry)
      COMPREPLY=($(compgen -W "50% 200% 256x256 640x x480 1280x720 1280x720! 1280x720^ \
        1920x1080\\>" -- "$cur"))
      return
      ;;
    --crop)
      COMPREPLY=($(compgen -W "640x480+0+0" -- "$cur"))
      return
      ;;
    -W | --width | -H | --height | -x | --scale | --max-pixels | --background)
      return
      ;;
    --quality)
      COMPREPLY=($(compgen -W "50 75 85 90 95" -- "$cur"))
      return
      ;;
    --chroma)
      COMPREPLY=($(compgen -W "420 444" -- "$cur"))
      return
      ;;
    --filter)
      COMPREPLY=($(compgen -W "lanczos cubic area exact" -- "$cur"))
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W "png jpg webp bmp tga y4m" -- "$cur"))
      return
      ;;
    --name)
      COMPREPLY=($(compgen -W "%s.%e %s_thumb.jpg %s.webp" -- "$cur"))
      return
      ;;
    -o | --output-dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    -j | --threads)
      COMPREPLY=($(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur"))
      return
      ;;
    --max-memory)
      COMPREPLY=($(compgen -W "256M 512M 1G 2G 4G" -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-s --size -g --geometry -W --width -H --height -x --scale
      --crop --filter -o --output-dir --name --format --quality --chroma --lossless --strip --background
      --max-pixels --to-8bit --first-frame --no-shrink-on-load -j --threads --max-memory --test-card
      -q --quiet --strict --no-jit -h --help -V --version" -- "$cur"))
    return
  fi
  # Inputs and outputs: streams and pictures, and directories to reach them, one name a
  # line so that a name with spaces stays one word.
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -X '!*.@(y4m|Y4M|png|PNG|jpg|JPG|jpeg|JPEG|webp|WEBP|bmp|BMP|tga|TGA|gif|GIF|pnm|ppm|pgm|PNM|PPM|PGM)' \
    -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _kaldrix_scale kaldrix-scale
