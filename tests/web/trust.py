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
base = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates"
user = "HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates"
with open(sys.argv[2], "w", newline="\r\n") as f:
    f.write("REGEDIT4\n\n")
    # The machine's and the user's stores as Windows has them; Wine makes their keys on
    # the first certificate check, which would otherwise show as the setup's change.
    for where in (base, user):
        for store in ("CA", "My", "Root", "Trust"):
            for part in ("Certificates", "CRLs", "CTLs"):
                f.write("[%s\\%s\\%s]\n\n" % (where, store, part))
    f.write("[%s\\Root\\Certificates\\%s]\n" % (base, thumb))
    f.write('"Blob"=hex:%s\n' % hexes)
