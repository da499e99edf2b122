#!/usr/bin/env python3
"""Regenerates the seed corpora of the code-signing fuzzers: code-sign blocks,
signed files (a small ELF image with its timestamp and object-name sections, a
shell script, an XML document) and installed-components manifests. Signatures
and certificates are placeholder bytes: the fuzzers read formats, they do not
check signers."""
import base64
import struct
from pathlib import Path

MARKER = b'Qorvel client code-sign block: 7c4e91b25da8'
OBJNAME_DEFAULT = ''.join(str(i % 10) for i in range(1, 257))


def tlv(attributes):
    return b''.join(struct.pack('>HH', kind, len(value)) + value for kind, value in attributes)


def block(extra=()):
    return tlv([(1, MARKER), (2, b'\x30\x03\x02\x01\x01'), (3, b'\x30\x00'), (6, b'\x5a' * 32), *extra])


def elf64(sections):
    """ELF header, section bytes, name table, then the section header table."""
    data = bytearray(64)
    names = bytearray(b'\0')
    headers = [(0, 0, 0)]
    for name, value in sections:
        headers.append((len(names), len(data), len(value)))
        names += name + b'\0'
        data += value
    headers.append((len(names), len(data), 0))
    names += b'.shstrtab\0'
    headers[-1] = (headers[-1][0], len(data), len(names))
    data += names
    table = len(data)
    for name, offset, size in headers:
        data += struct.pack('<IIQQQQIIQQ', name, 1, 0, 0, offset, size, 0, 0, 1, 0)
    data[0:7] = b'\x7fELF\x02\x01\x01'
    struct.pack_into('<H', data, 18, 62)
    struct.pack_into('<Q', data, 40, table)
    struct.pack_into('<HHH', data, 58, 64, len(headers), len(headers) - 1)
    return bytes(data)


def signed_text(text, size_marker):
    text = text.replace(size_marker + '0x00000000', size_marker + '0x%08x' % len(text))
    return text.replace('VAREK_KL_TIMESTAMP=0x0000000000000000', 'VAREK_KL_TIMESTAMP=0x0000000065000000')


def lines(text, width=76):
    return ''.join(text[i:i + width] + ('\n' if i + width <= len(text) else '') for i in range(0, len(text), width))


def manifest(*records, major=1, minor=0):
    out = struct.pack('<II', major, minor)
    for kind, version, name in records:
        out += struct.pack('<I', kind)
        for text in (version, name):
            out += struct.pack('<I', len(text) + 1) + text + b'\0'
    return out


def main():
    corpus = Path(__file__).resolve().parent / 'corpus'
    seeds = {
        'codesign_block': {
            'marker': tlv([(1, MARKER)]),
            'signed': block(),
            'file_kinds': block([(100, b'\x01' * 8), (3, b'\x30\x00')]),
            'basic_attribute': tlv([(1, MARKER)]) + struct.pack('>HH', 0x8002, 1),
        },
        'codesign_signfile': {},
        'codesign_manifest': {
            'two_entries': manifest((17, b'5.1.2', b'VPNCore'), (3, b'1', b'Dropped'), (1, b'4.0', b'Posture')),
            'legacy_header': manifest((1, b'4.10', b'VPNCore'), major=0, minor=3),
            'cut_in_text': manifest((17, b'5.1.2', b'VPNCore'))[:-3],
        },
    }
    script = ('#!/bin/sh\n# VAREK_KL_TIMESTAMP=0x0000000000000000\n# VAREK_KL_OBJNAME=%s\n'
              'BASH_BASE_SIZE=0x00000000\nexit 0\n' % OBJNAME_DEFAULT)
    xml = ('<?xml version="1.0"?>\n<!-- VAREK_KL_BASE_SIZE=0x00000000 VAREK_KL_TIMESTAMP=0x0000000000000000 '
           'VAREK_KL_OBJNAME=%s -->\n<Profile/>\n' % OBJNAME_DEFAULT)
    files = seeds['codesign_signfile']
    files['script_unsigned'] = script.encode()
    files['script_signed'] = signed_text(script, 'BASH_BASE_SIZE=').encode() + block()
    files['xml_signed'] = (signed_text(xml, 'VAREK_KL_BASE_SIZE=') + '<!--VAREK_KL_BASE64_SIGNATURE=' +
                           lines(base64.b64encode(block()).decode()) + '-->').encode()
    image = elf64([(b'__timestamp', b'\0' * 8), (b'__objname', b'tool'.ljust(64, b'\0'))])
    files['elf_unsigned'] = image
    files['elf_signed'] = image + block()
    for name, contents in seeds.items():
        folder = corpus / name
        folder.mkdir(parents=True, exist_ok=True)
        for seed, data in contents.items():
            (folder / seed).write_bytes(data)


if __name__ == '__main__':
    main()
