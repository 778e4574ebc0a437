#!/usr/bin/env python3
"""Loopback peer of the assets managers' tests (python3 standard library).

  assets_peer.py                  makes the fixture files in a new temporary folder, serves them
                                  on an ephemeral 127.0.0.1 port, prints "<port> <folder>" and
                                  serves until stdin closes (at most 300 s)
  assets_peer.py run <command...> the same, but runs the command with the port in
                                  HOST_TEST_ASSETS_PORT, the folder in HOST_TEST_ASSETS_DIR and
                                  XDG_DATA_HOME inside the folder, and returns its status

Served under /: the old manager's version file and packages, the updater's remote manifests and
assets. The folder also holds "bundled.manifest" (the updater's local manifest, version 1).
"""
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import zipfile
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


def make_zip(entries):
    """entries: (name, bytes) or (name, bytes, unix mode) in order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for entry in entries:
            info = zipfile.ZipInfo(entry[0])
            info.compress_type = zipfile.ZIP_DEFLATED
            if len(entry) > 2:
                info.create_system = 3
                info.external_attr = entry[2] << 16
            archive.writestr(info, entry[1])
    return buffer.getvalue()


def write(root, name, data):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def manifest(version, port, assets, search_paths=(), with_version_file=True, folder="remote"):
    base = "http://127.0.0.1:%d/%s/" % (port, folder)
    text = {"version": version, "packageUrl": base + "files/", "manifestFileUrl": base + "project.manifest",
            "searchPaths": list(search_paths), "assets": assets}
    if with_version_file:
        text["versionFileUrl"] = base + "version.manifest"
    return json.dumps(text, indent=1)


def make_fixtures(root, port):
    # The old manager: a version file and packages.
    write(root, "version.txt", "2\n")
    write(root, "version-older.txt", "1\n")
    write(root, "package.zip", make_zip([("data/", b""), ("data/hello.txt", b"hello v2"), ("top.txt", b"top v2")]))
    write(root, "climbing.zip", make_zip([("fine.txt", b"fine"), ("../escaped.txt", b"escaped")]))
    write(root, "absolute.zip", make_zip([("/tmp/absolute.txt", b"absolute")]))
    write(root, "link.zip", make_zip([("link", b"/etc", stat.S_IFLNK | 0o777), ("link/passwd", b"x")]))
    write(root, "broken.zip", b"PK\x03\x04 this is no archive")

    # The updater: bundled manifest (version 1), remote version 2 with a changed, a new, a
    # kept and a compressed asset.
    a1, a2, b2, kept = b"asset a v1", b"asset a v2", b"asset b v2", b"kept"
    packed = make_zip([("pack/inner.txt", b"inner v2")])
    md5 = lambda data: hashlib.md5(data).hexdigest()
    local_assets = {"a": {"path": "res/a.txt", "md5": md5(a1)}, "kept": {"path": "res/kept.txt", "md5": md5(kept)},
                    "gone": {"path": "res/gone.txt", "md5": "old"}}
    remote_assets = {"a": {"path": "res/a.txt", "md5": md5(a2), "size": len(a2)},
                     "b": {"path": "res/b.txt", "md5": md5(b2), "size": len(b2)},
                     "kept": {"path": "res/kept.txt", "md5": md5(kept), "size": len(kept)},
                     "zip": {"path": "res/pack.zip", "md5": md5(packed), "compressed": True, "size": len(packed)}}
    write(root, "bundled.manifest", manifest("1.0", port, local_assets, ["res"]))
    write(root, "remote/version.manifest", json.dumps({"version": "1.2"}))
    write(root, "remote/project.manifest", manifest("1.2", port, remote_assets, ["res"]))
    for name, data in (("res/a.txt", a2), ("res/b.txt", b2), ("res/kept.txt", kept), ("res/pack.zip", packed)):
        write(root, "remote/files/" + name, data)
    # A remote manifest whose asset climbs out, one with a missing asset, one that is no JSON.
    write(root, "bundled-climbing.manifest", manifest("1.0", port, {}, with_version_file=False, folder="climbing"))
    write(root, "climbing/project.manifest",
          manifest("2.0", port, {"x": {"path": "../outside.txt", "md5": "1"}}, folder="climbing"))
    write(root, "bundled-missing.manifest", manifest("1.0", port, {}, with_version_file=False, folder="missing"))
    write(root, "missing/project.manifest",
          manifest("2.0", port, {"there": {"path": "there.txt", "md5": "1"},
                                 "absent": {"path": "absent.txt", "md5": "2"}}, folder="missing"))
    write(root, "missing/files/there.txt", b"there")
    # A bundle newer than what the server offers: "1.10" here, "1.9" there, with and without a
    # version file.
    write(root, "bundled-newer.manifest", manifest("1.10", port, local_assets, folder="older"))
    write(root, "bundled-newer-unversioned.manifest",
          manifest("1.10", port, local_assets, with_version_file=False, folder="older"))
    write(root, "older/version.manifest", json.dumps({"version": "1.9"}))
    write(root, "older/project.manifest", manifest("1.9", port, {"b": remote_assets["b"]}, folder="older"))
    write(root, "older/files/res/b.txt", b2)
    write(root, "bundled-garbled.manifest", manifest("1.0", port, {}, with_version_file=False, folder="garbled"))
    write(root, "garbled/project.manifest", "{ not json")


class Handler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start(root):
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(Handler, directory=os.path.join(root, "www")))
    server.daemon_threads = True
    port = server.server_address[1]
    make_fixtures(os.path.join(root, "www"), port)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, port


def main():
    root = tempfile.mkdtemp(prefix="assets-peer-")
    try:
        server, port = start(root)
        if len(sys.argv) > 2 and sys.argv[1] == "run":
            env = dict(os.environ, HOST_TEST_ASSETS_PORT=str(port), HOST_TEST_ASSETS_DIR=os.path.join(root, "www"),
                       XDG_DATA_HOME=os.path.join(root, "data"))
            return subprocess.call(sys.argv[2:], env=env, timeout=240)
        print(port, os.path.join(root, "www"), flush=True)
        waiter = threading.Thread(target=sys.stdin.read, daemon=True)
        waiter.start()
        waiter.join(300)
        server.shutdown()
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
