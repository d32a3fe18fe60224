// The [install] table: whom a setup installs for (scope) and for which Windows (arch),
// and the refusal of what a per-user installation cannot do.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "table_view.h"

namespace mksetup {

enum class Scope { Machine, User, Ask };
enum class Arch { X86, X64, Arm64 };

struct InstallTarget {
  Scope scope = Scope::Machine;
  Scope askDefault = Scope::Machine;  // with Ask: what /Q takes without /ALLUSERS or /CURRENTUSER
  Arch arch = Arch::X86;
  uint32_t Flags2() const;             // the SetupInfo Flags2 bits it sets
  bool NeedsNoElevation() const { return scope != Scope::Machine; }  // the manifests ask for none
  bool UsesLaterMessages() const { return scope == Scope::Ask || arch != Arch::X86; }
};

// The project's, read by ReadInstallTarget before anything that it rules (items, folder
// rules, the uninstaller); one project at a time.
InstallTarget& ProjectTarget();
void ReadInstallTarget(const TableView& root);

// Fails at t's key when the project's scope may install for the current user alone
// ("user", "ask"): `what` says what needs the machine.
void RefuseForUser(const TableView& t, std::string_view key, const std::string& what);
// The same for a setup that is per-user only ("user").
void RefuseForUserOnly(const TableView& t, std::string_view key, const std::string& what);
// A folder text that names a machine-wide folder (#Program Files#, #CommonFiles#,
// #Windows#, #System#, #Program Files (x64)#) at its start: its macro, else empty.
std::string MachineFolderMacro(const std::string& folder);

}  // namespace mksetup
