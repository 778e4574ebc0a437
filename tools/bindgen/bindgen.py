#!/usr/bin/env python3
"""Generates the Lua bindings of one module from its descriptions (see tools/bindgen/README.md)."""
import argparse
import os
import sys

# The generator runs from the source tree; it leaves no byte-code there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from describe import DescriptionError, read_module  # noqa: E402
import emit  # noqa: E402
import records  # noqa: E402


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def output_name(module, family_path):
    return "%s_%s.cpp" % (module.unit, os.path.splitext(os.path.basename(family_path))[0])


def generate(module_dir, out_dir, root, includes, unit=None):
    module = read_module(module_dir)
    if unit is not None and module.unit != unit:
        raise DescriptionError(module.path, 1, "the build expects unit '%s' here, the header names unit '%s'" % (unit, module.unit))
    os.makedirs(out_dir, exist_ok=True)
    by_file = {}
    for cls in module.classes.values():
        by_file.setdefault(cls.path, []).append(cls)
    written = []
    header = os.path.join(out_dir, emit.header_name(module))
    write_if_changed(header, emit.header_source(module, root, includes))
    written.append(header)
    for path in module.files:
        out_path = os.path.join(out_dir, output_name(module, path))
        write_if_changed(out_path, emit.family_source(module, path, by_file.get(path, []), root, out_path))
        written.append(out_path)
    reg = os.path.join(out_dir, "%s_registration.cpp" % module.unit)
    write_if_changed(reg, emit.registration_source(module, root))
    written.append(reg)
    if module.record_files:
        rec = os.path.join(out_dir, "%s_records.cpp" % module.unit)
        write_if_changed(rec, emit.records_source(module, root, rec))
        written.append(rec)
    return written


def generate_records(paths, out_dir, root, name, include_as):
    """A records-only unit: <name>.h and <name>.cpp from the given *.records files."""
    try:
        files, all_records = records.load_records(paths)
        records.check_records(all_records)
    except records.RecordError as e:
        raise DescriptionError(e.path, e.line, e.message) from None
    os.makedirs(out_dir, exist_ok=True)
    header = os.path.join(out_dir, name + ".h")
    source = os.path.join(out_dir, name + ".cpp")
    write_if_changed(header, emit.records_only_header(files, root))
    write_if_changed(source, emit.records_only_source(files, all_records, include_as, root, source))
    return [header, source]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--module-dir", help="the unit's folder: registration.order, the *.bind and *.records files")
    parser.add_argument("--records", action="append", default=[],
                        help="without --module-dir: a *.records file whose converters alone are written")
    parser.add_argument("--name", help="with --records: the output's file name (<name>.h, <name>.cpp)")
    parser.add_argument("--include-as", help="with --records: how the source includes the header")
    parser.add_argument("--out-dir", required=True, help="folder that receives the generated C++")
    parser.add_argument("--root", default=os.getcwd(), help="paths in messages and #line are relative to this")
    parser.add_argument("--include", action="append", default=[], help="header the generated header includes")
    parser.add_argument("--unit", help="the unit the build expects (its output files are named by it)")
    args = parser.parse_args(argv)
    if bool(args.module_dir) == bool(args.records) or (args.records and not (args.name and args.include_as)):
        parser.error("give --module-dir, or --records with --name and --include-as")
    try:
        if args.records:
            generate_records(args.records, args.out_dir, args.root, args.name, args.include_as)
        else:
            generate(args.module_dir, args.out_dir, args.root, args.include, args.unit)
    except DescriptionError as e:
        print("bindgen: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
