"""The test peers' private keys, made once and kept for later runs.

Making an RSA key takes the better part of a second on a busy machine, and every
start of a peer would otherwise make several. Each key has a name; its first use
makes it and writes it, as PEM, into the cache folder: the folder that
VQC_TEST_KEY_CACHE names, else "vqc-test-keys-UID" in the system's temporary
folder. Peers that run at once may both make a key: the one written last stays,
and each file is written whole before it gets its name. A folder that another
user owns, or that others may write to, is not used: the keys are then made for
this run alone.
"""

import os
import stat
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


def _cached(name, make):
    folder = _folder()
    if folder is None:
        return make()
    path = os.path.join(folder, name + ".pem")
    try:
        with open(path, "rb") as source:
            return serialization.load_pem_private_key(source.read(), password=None)
    except (OSError, ValueError):
        pass
    key = make()
    handle, temporary = tempfile.mkstemp(dir=folder)
    with os.fdopen(handle, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    os.replace(temporary, path)
    return key


def rsa_key(name):
    """The RSA key of 2048 bits called name."""
    return _cached(name, lambda: rsa.generate_private_key(public_exponent=65537, key_size=2048))


def ec_key(name):
    """The P-256 key called name."""
    return _cached(name, lambda: ec.generate_private_key(ec.SECP256R1()))
