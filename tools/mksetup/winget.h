// The [winget] table and the package manifest mksetup writes for a built setup
// (--winget-manifest DIR): the three files of a winget multi-file manifest, schema 1.6.0.
#pragma once
#include <string>

#include "error.h"

namespace mksetup {

class TableView;
struct Project;

struct WingetPackage {
  std::string id;                // PackageIdentifier: Publisher.Product
  std::string version;           // PackageVersion
  std::string publisher, name;   // Publisher, PackageName
  std::string license, shortDescription;
  std::string installerUrl;      // where the published setup program is downloaded from
  std::string locale = "en-US";  // the default locale's manifest
  Origin where;                  // the table, for errors found after the build
};

// Reads [winget] when the project has one; `product` and [setup]'s texts give defaults.
void ReadWinget(const TableView& root, const std::string& product, Project& p);

// The manifests for `setup` (the built, signed program file) in `dir`; the files' names,
// or throws BuildError. Needs p.winget.
std::string WriteWingetManifest(const Project& p, const std::string& setup, const std::string& dir);

}  // namespace mksetup
