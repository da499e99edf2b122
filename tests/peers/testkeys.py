"""The private keys of the test peers and of the test PKI, made once and kept for later runs.

Making an RSA key takes the better part of a second on a busy machine, and every
start of a peer would otherwise make several. Each key has a name; its first use
makes it and writes it, as PEM, into the cache folder: the folder that
VQC_TEST_KEY_CACHE names, else "vqc-test-keys-UID" in the system's temporary
folder. Peers that run at once may both make a key: the one written last stays,
and each file is written whole before it gets its name. A folder that another
user owns, or that others may write to, is not used: the keys are then made for
this run alone.

Run as a program, it writes kept keys to files for the test PKI scripts:

    testkeys.py KIND:FILE...

KIND is rsa or ec; each FILE gets, as PEM, the key of its kind kept under the
name of the file (without ".key").
"""

import os
import stat
import sys
import tempfile

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa


def _folder():
    folder = os.environ.get("VQC_TEST_KEY_CACHE") or os.path.join(tempfile.gettempdir(),
                                                                  "vqc-test-keys-%d" % os.getuid())
    try:
        os.makedirs(folder, mode=0o700, exist_ok=True)
        info = os.lstat(folder)
    except OSError:
        return None
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid() or info.st_mode & 0o022:
        return None
    return folder


_MAKERS = {
    "rsa": lambda: rsa.generate_private_key(public_exponent=65537, key_size=2048),
    "ec": lambda: ec.generate_private_key(ec.SECP256R1()),
}


def _pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def _kept_pem(name, make):
    """The PEM of the key called name: the kept file, else a key that make() makes, kept for later runs.

    A kept file is taken as it is when it holds one whole PEM block, so that the
    PKI scripts can copy it without parsing the key."""
    folder = _folder()
    if folder is None:
        return _pem(make())
    path = os.path.join(folder, name + ".pem")
    try:
        with open(path, "rb") as source:
            pem = source.read()
        if pem.startswith(b"-----BEGIN PRIVATE KEY-----\n") and pem.endswith(b"-----END PRIVATE KEY-----\n"):
            return pem
    except OSError:
        pass
    pem = _pem(make())
    handle, temporary = tempfile.mkstemp(dir=folder)
    with os.fdopen(handle, "wb") as out:
        out.write(pem)
    os.replace(temporary, path)
    return pem


def _cached(name, make):
    return serialization.load_pem_private_key(_kept_pem(name, make), password=None)


def rsa_key(name):
    """The RSA key of 2048 bits called name."""
    return _cached(name, _MAKERS["rsa"])


def ec_key(name):
    """The P-256 key called name."""
    return _cached(name, _MAKERS["ec"])


def write_key(kind, path):
    """Writes the kept key of kind ("rsa" or "ec") named after path's file to path, as PEM."""
    stem = os.path.basename(path)
    if stem.endswith(".key"):
        stem = stem[:-len(".key")]
    pem = _kept_pem("pki-%s-%s" % (kind, stem), _MAKERS[kind])
    with open(path, "wb") as out:
        out.write(pem)


def main(arguments):
    if not arguments:
        print("usage: testkeys.py KIND:FILE...", file=sys.stderr)
        return 2
    for argument in arguments:
        kind, _, path = argument.partition(":")
        if kind not in _MAKERS or not path:
            print("testkeys.py: expected rsa:FILE or ec:FILE, got %r" % argument, file=sys.stderr)
            return 2
    for argument in arguments:
        kind, _, path = argument.partition(":")
        write_key(kind, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
