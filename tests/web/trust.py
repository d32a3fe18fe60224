#!/usr/bin/env python3
"""Writes a .reg file that puts a certificate (PEM) into the machine's trusted roots, as
Windows keeps them: HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\<SHA-1>,
value Blob, a serialized store element (the certificate property, id 32: the DER bytes).

  trust.py CERT.pem OUT.reg"""
import base64
import hashlib
import struct
import sys

pem = open(sys.argv[1]).read()
body = pem.split("-----BEGIN CERTIFICATE-----")[1].split("-----END CERTIFICATE-----")[0]
der = base64.b64decode("".join(body.split()))
thumb = hashlib.sha1(der).hexdigest().upper()
blob = struct.pack("<III", 32, 1, len(der)) + der
hexes = ",".join("%02x" % b for b in blob)
with open(sys.argv[2], "w", newline="\r\n") as f:
    f.write("REGEDIT4\n\n")
    f.write("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\n" % thumb)
    f.write('"Blob"=hex:%s\n' % hexes)
