#!/usr/bin/env python3
"""The exported functions are listed three times: in the public header (each with the version
it arrived in and its ordinal), in the module definition that gives KALDRIX.dll its ordinals,
and in the version script that makes libkaldrix.so export them. This holds the three to one
list: the same names, the header's ordinals the module definition's, ordinals 1 to n.

  check_exports.py HEADER DEF MAP
  check_exports.py --self-test HEADER DEF MAP   (each kind of disagreement is reported)
"""
import re
import sys

DECLARATION = re.compile(
    r"/\*((?:(?!\*/).)*)\*/\s*KALDRIX_API\b[^;(]*?\bKALDRIX_CALL\s+(\w+)\s*\(", re.S)
ANY_EXPORT = re.compile(r"KALDRIX_API\b[^;(]*?\bKALDRIX_CALL\s+(\w+)\s*\(")
SINCE = re.compile(r"^\s*Since (\d+)\.(\d+); ordinal (\d+)\.")
VERSION = re.compile(r"#define KALDRIX_VERSION_(MAJOR|MINOR) (\d+)")
DEF_LINE = re.compile(r"^\s*(\w+)\s+@(\d+)\s+NONAME\s*$")


def header_exports(text, errors):
    version = {k: int(v) for k, v in VERSION.findall(text)}
    current = (version.get("MAJOR", 0), version.get("MINOR", 0))
    exports = {}
    for comment, name in DECLARATION.findall(text):
        m = SINCE.match(comment)
        if not m:
            errors.append(f"header: {name} does not begin its note with 'Since X.Y; ordinal N.'")
            continue
        since = (int(m.group(1)), int(m.group(2)))
        if since > current:
            errors.append(f"header: {name} arrives in {since[0]}.{since[1]}, after the header's "
                          f"own version {current[0]}.{current[1]}")
        exports[name] = int(m.group(3))
    for name in ANY_EXPORT.findall(text):
        if name not in exports and not any(name in e for e in errors):
            errors.append(f"header: {name} has no note before it")
    return exports


def def_exports(text, errors):
    exports = {}
    in_exports = False
    for line in text.splitlines():
        if line.strip() == "EXPORTS":
            in_exports = True
            continue
        if not in_exports or not line.strip():
            continue
        m = DEF_LINE.match(line)
        if not m:
            errors.append(f"def: a line that is no 'name @N NONAME': {line.strip()}")
            continue
        exports[m.group(1)] = int(m.group(2))
    return exports


def map_exports(text, errors):
    m = re.search(r"global:(.*?)local:", text, re.S)
    if not m:
        errors.append("map: no global and local sections")
        return set()
    return set(re.findall(r"(\w+)\s*;", m.group(1)))


def check(header, module_def, version_script):
    errors = []
    h = header_exports(header, errors)
    d = def_exports(module_def, errors)
    v = map_exports(version_script, errors)
    for name in sorted(set(h) - set(d)):
        errors.append(f"def: {name}, which the header declares, is not exported")
    for name in sorted(set(d) - set(h)):
        errors.append(f"def: {name} is exported but not declared in the header")
    for name in sorted(set(h) - v):
        errors.append(f"map: {name}, which the header declares, is not exported")
    for name in sorted(v - set(h)):
        errors.append(f"map: {name} is exported but not declared in the header")
    for name in sorted(set(h) & set(d)):
        if h[name] != d[name]:
            errors.append(f"ordinal: {name} is {h[name]} in the header and {d[name]} in the def")
    ordinals = sorted(d.values())
    if ordinals != list(range(1, len(ordinals) + 1)):
        errors.append(f"def: the ordinals are not 1 to {len(ordinals)}: {ordinals}")
    return errors


def self_test(header, module_def, version_script):
    """Each mutation must be reported with the given words, and the originals not at all."""
    cases = [
        ("two ordinals exchanged", header, module_def.replace("@1 ", "@X ").replace(
            "@2 ", "@1 ").replace("@X ", "@2 "), version_script, "ordinal: ScalerCreate"),
        ("a name left out of the map", header, module_def,
         version_script.replace("kaldrix_version;", ""), "map: kaldrix_version"),
        ("a name left out of the def", header,
         re.sub(r"\n\s*kaldrix_scale @\d+ NONAME", "", module_def), version_script,
         "def: kaldrix_scale, which"),
        ("an ordinal skipped", header, module_def.replace("@9 ", "@10 "), version_script,
         "ordinal: kaldrix_scaler_set_filter"),
        ("a note without its ordinal", header.replace("Since 1.1; ordinal 7.", "Since 1.1."),
         module_def, version_script, "header: kaldrix_status_text does not begin"),
        ("a version after the header's", header.replace("Since 1.0; ordinal 3.",
                                                         "Since 9.0; ordinal 3."),
         module_def, version_script, "arrives in 9.0"),
        ("a declaration the others lack", header.replace(
            "#ifdef __cplusplus\n}",
            "/* Since 1.1; ordinal 10. */\nKALDRIX_API void KALDRIX_CALL kaldrix_extra(void);\n"
            "#ifdef __cplusplus\n}"), module_def, version_script, "def: kaldrix_extra, which"),
    ]
    failures = []
    if check(header, module_def, version_script):
        failures.append("the files as they are do not agree")
    for what, h, d, v, expected in cases:
        if h == header and d == module_def and v == version_script:
            failures.append(f"{what}: the mutation changed nothing")
            continue
        errors = check(h, d, v)
        if not any(expected in e for e in errors):
            failures.append(f"{what}: expected '{expected}', got {errors}")
    return failures


def main():
    args = sys.argv[1:]
    selftest = args[:1] == ["--self-test"]
    if selftest:
        args = args[1:]
    texts = [open(path, encoding="utf-8").read() for path in args]
    problems = self_test(*texts) if selftest else check(*texts)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("self-test: every disagreement reported" if selftest else
          f"exports: header, def and map agree on {len(def_exports(texts[1], []))} functions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
