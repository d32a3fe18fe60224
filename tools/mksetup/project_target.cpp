#include "project_target.h"

#include "format/format.h"

namespace mksetup {

namespace {
InstallTarget Target;

const Names<Scope> ScopeNames = {{"machine", Scope::Machine}, {"user", Scope::User}, {"ask", Scope::Ask}};
const Names<Arch> ArchNames = {{"x86", Arch::X86}, {"x64", Arch::X64}, {"arm64", Arch::Arm64}};
}  // namespace

uint32_t InstallTarget::Flags2() const {
  uint32_t f = 0;
  if (scope == Scope::User || (scope == Scope::Ask && askDefault == Scope::User)) f |= Setup2ScopeUser;
  if (scope == Scope::Ask) f |= Setup2ScopeAsk;
  if (arch != Arch::X86) f |= Setup2Native64;
  if (arch == Arch::Arm64) f |= Setup2Arm64;
  return f;
}

InstallTarget& ProjectTarget() { return Target; }

void ReadInstallTarget(const TableView& root) {
  Target = {};
  auto t = root.Sub("install");
  if (!t) return;
  Target.scope = t->Choice("scope", ScopeNames, Scope::Machine);
  if (t->Has("default-scope")) {
    if (Target.scope != Scope::Ask) t->Fail("default-scope", "default-scope needs scope = \"ask\"");
    Target.askDefault = t->Choice("default-scope", ScopeNames, Scope::Machine);
    if (Target.askDefault == Scope::Ask)
      t->Fail("default-scope", "the default of a scope that asks is \"machine\" or \"user\"");
  }
  Target.arch = t->Choice("arch", ArchNames, Arch::X86);
  t->Finish();
}

void RefuseForUser(const TableView& t, std::string_view key, const std::string& what) {
  if (Target.scope == Scope::Machine) return;
  t.Fail(key, what + " needs the machine's rights, which a setup with install.scope = \"" +
                  (Target.scope == Scope::User ? "user" : "ask") + "\" may not have");
}

void RefuseForUserOnly(const TableView& t, std::string_view key, const std::string& what) {
  if (Target.scope == Scope::User) RefuseForUser(t, key, what);
}

std::string MachineFolderMacro(const std::string& folder) {
  auto lower = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
  };
  std::string f = lower(folder);
  for (const char* m : {"#Program Files#", "#Program Files (x64)#", "#CommonFiles#", "#Windows#", "#System#"})
    if (f.rfind(lower(m), 0) == 0) return m;
  return {};
}

}  // namespace mksetup
