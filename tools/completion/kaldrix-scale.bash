# bash completion for kaldrix-scale: source this file, or install it as
# /usr/share/bash-completion/completions/kaldrix-scale.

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
      COMPREPLY=($(compgen -W "50% 200% 640x x480 1280x720 1280x720! 1280x720^ 1920x1080\\>" \
        -- "$cur"))
      return
      ;;
    -W | --width | -H | --height | -x | --scale)
      return
      ;;
    -j | --threads)
      COMPREPLY=($(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-s --size -g --geometry -W --width -H --height -x --scale
      -j --threads --test-card -q --quiet --strict --no-jit -h --help -V --version" -- "$cur"))
    return
  fi
  # Inputs and outputs: streams and pictures, and directories to reach them.
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -X '!*.@(y4m|Y4M|png|PNG|jpg|JPG|jpeg|JPEG|bmp|BMP|tga|TGA|gif|GIF|psd|PSD|pnm|ppm|pgm|pbm)' \
    -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _kaldrix_scale kaldrix-scale
