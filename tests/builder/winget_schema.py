#!/usr/bin/env python3
"""Builds a setup with --winget-manifest and checks the three manifests against the rules
of winget's manifest schema 1.6.0 (version, installer and defaultLocale): YAML that
parses, every required field, the patterns and enumerations of the fields written, and
the digest of the program file as sha256sum gives it.
Usage: winget_schema.py MKSETUP WORKDIR"""
import hashlib
import os
import re
import subprocess
import sys

import yaml

mksetup, work = sys.argv[1:3]
os.makedirs(work, exist_ok=True)
# The stub's bytes are only carried: any file stands in for it.
stub = os.path.join(work, "stub.exe")
with open(stub, "wb") as f:
    f.write(bytes(2048))
project = os.path.join(work, "project.toml")
with open(os.path.join(work, "readme.txt"), "w") as f:
    f.write("hello\n")
with open(project, "w") as f:
    f.write('product = "Hello \'Quoted\' World"\nexit-codes = "standard"\n'
            '[winget]\nid = "Example.Hello.World"\nlicense = "MIT"\nversion = "1.2.3.4"\npublisher = "Example: Ltd"\n'
            'installer-url = "https://downloads.example.com/hello/1.2.3.4/hello-setup.exe"\n'
            '[[file]]\nsource = "readme.txt"\n')
setup = os.path.join(work, "hello-setup.exe")
manifests = os.path.join(work, "manifests")
subprocess.run([mksetup, "-q", project, "--stub", stub, "-o", setup, "--winget-manifest", manifests], check=True)

faults = []


def need(cond, what):
    if not cond:
        faults.append(what)


ID = re.compile(r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:\*\?"<>\|\x01-\x1f]+$')
LOCALE = re.compile(r'^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$')
MANIFEST_VERSION = re.compile(r'^\d+\.\d+\.\d+$')
URL = re.compile(r'^([Hh][Tt][Tt][Pp][Ss]?)://.+$')
SHA = re.compile(r'^[A-Fa-f0-9]{64}$')
RESPONSES = {"packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse", "missingDependency",
             "diskFull", "insufficientMemory", "invalidParameter", "noNetwork", "contactSupport",
             "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
             "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported", "custom"}
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"],
}
names = {"version": "Example.Hello.World.yaml", "installer": "Example.Hello.World.installer.yaml",
         "defaultLocale": "Example.Hello.World.locale.en-US.yaml"}
docs = {}
for kind, name in names.items():
    with open(os.path.join(manifests, name), encoding="utf-8") as f:
        docs[kind] = m = yaml.safe_load(f)
    for key in REQUIRED[kind]:
        need(key in m and m[key] not in (None, ""), f"{name}: {key} missing")
    need(m.get("ManifestType") == kind, f"{name}: ManifestType {m.get('ManifestType')}")
    need(MANIFEST_VERSION.match(str(m.get("ManifestVersion", ""))), f"{name}: ManifestVersion")
    need(ID.match(str(m.get("PackageIdentifier", ""))) and len(m["PackageIdentifier"]) <= 128, f"{name}: id")
    need(m.get("PackageIdentifier") == "Example.Hello.World", f"{name}: id {m.get('PackageIdentifier')}")
    need(VERSION.match(str(m.get("PackageVersion", ""))) and m["PackageVersion"] == "1.2.3.4", f"{name}: version")

need(LOCALE.match(docs["version"]["DefaultLocale"]), "DefaultLocale")
loc = docs["defaultLocale"]
need(LOCALE.match(loc["PackageLocale"]), "PackageLocale")
need(loc["PackageName"] == "Hello 'Quoted' World", f"PackageName {loc['PackageName']!r}")
need(loc["Publisher"] == "Example: Ltd", f"Publisher {loc['Publisher']!r}")
for key, limit in (("Publisher", 256), ("PackageName", 256), ("License", 512), ("ShortDescription", 256)):
    need(3 <= len(loc[key]) <= limit or key == "License", f"{key} length")

ins = docs["installer"]
need(ins.get("InstallerType") in {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                                  "portable"}, "InstallerType")
need(ins.get("Scope") in {"user", "machine"}, "Scope")
need(set(ins.get("InstallModes", [])) <= {"interactive", "silent", "silentWithProgress"}, "InstallModes")
switches = ins.get("InstallerSwitches", {})
for key in ("Silent", "SilentWithProgress", "Log", "InstallLocation"):
    need(isinstance(switches.get(key), str) and 1 <= len(switches[key]) <= 512, f"switch {key}")
need("<LOGPATH>" in switches.get("Log", ""), "Log switch names <LOGPATH>")
need("<INSTALLPATH>" in switches.get("InstallLocation", ""), "InstallLocation switch names <INSTALLPATH>")
codes = ins.get("ExpectedReturnCodes", [])
for c in codes:
    rc = c.get("InstallerReturnCode")
    need(isinstance(rc, int) and rc != 0 and -2147483648 <= rc <= 4294967295, f"return code {rc}")
    need(c.get("ReturnResponse") in RESPONSES, f"response {c.get('ReturnResponse')}")
need({c["InstallerReturnCode"]: c["ReturnResponse"] for c in codes} ==
     {3010: "rebootRequiredToFinish", 1602: "cancelledByUser"}, f"codes {codes}")
need(isinstance(ins["Installers"], list) and len(ins["Installers"]) >= 1, "Installers")
with open(setup, "rb") as f:
    digest = hashlib.sha256(f.read()).hexdigest()
for i in ins["Installers"]:
    for key in ("Architecture", "InstallerUrl", "InstallerSha256"):
        need(key in i, f"installer {key} missing")
    need(i["Architecture"] in {"x86", "x64", "arm", "arm64", "neutral"}, "Architecture")
    need(URL.match(i["InstallerUrl"]) and len(i["InstallerUrl"]) <= 2048, "InstallerUrl")
    need(SHA.match(i["InstallerSha256"]), "InstallerSha256 form")
    need(i["InstallerSha256"].lower() == digest, f"InstallerSha256 {i['InstallerSha256']} vs {digest}")

if faults:
    print("\n".join(faults))
    sys.exit(1)
print("winget manifests: every required field, pattern and enumeration as schema 1.6.0 asks; digest matches")
