// The markup parser on arbitrary texts, with the steps the controls take after it:
// line breaks counted as one, the link table and the registry. Nothing is read or
// written outside the input and the parse's block; every run and link lies inside
// the plain text, which is the input with its tags taken out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/markup.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

// The plain text keeps the input's characters in their order.
bool IsPieceOf(const char* text, uint32_t length, const char* input) {
  const char* p = input;
  for (uint32_t i = 0; i < length; ++i) {
    p = strchr(p, text[i]);
    if (!p) return false;
    ++p;
  }
  return true;
}

void CheckRanges(const MarkupParse& m) {
  for (uint32_t i = 0; i < m.runCount; ++i) {
    const MarkupRun& r = m.runs[i];
    Check(r.row < MarkupRowCount && r.start <= r.end && r.end <= m.length);
  }
  for (uint32_t i = 0; i < m.linkCount; ++i) Check(m.links[i].start <= m.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<char> input(data, data + size);
  input.push_back(0);
  const char* in = input.data();
  const size_t n = strlen(in);

  MarkupParse m;
  Check(ParseMarkup(in, &m) == 1);
  Check(m.length <= n && m.text[m.length] == 0 && strlen(m.text) == m.length);
  Check(IsPieceOf(m.text, m.length, in));
  Check(m.runCount <= n / 4 + MarkupRowCount && m.linkCount <= m.runCount);
  CheckRanges(m);
  for (uint32_t i = 0; i < m.linkCount; ++i) {
    const MarkupLink& l = m.links[i];
    Check(l.targetLength > 0 && l.target >= in && l.target + l.targetLength <= in + n);
    Check(memchr(l.target, '>', l.targetLength) == nullptr);
  }

  // The control's positions: never past the text, never turned round.
  std::vector<MarkupRun> before(m.runs, m.runs + m.runCount);
  CountLineBreaksAsOne(&m);
  CheckRanges(m);
  for (uint32_t i = 0; i < m.runCount; ++i) Check(m.runs[i].start <= before[i].start && m.runs[i].end <= before[i].end);

  // The link table answers every link's start with the first link at that start.
  LinkTable* table = BuildLinkTable(m);
  Check((table != nullptr) == (m.linkCount > 0));
  for (uint32_t i = 0; i < m.linkCount; ++i) {
    uint32_t first = 0;
    while (m.links[first].start != m.links[i].start) ++first;
    const char* target = LinkTableTarget(table, m.links[i].start);
    Check(target && strlen(target) == m.links[first].targetLength &&
          memcmp(target, m.links[first].target, m.links[first].targetLength) == 0);
    char type[5];
    LinkDocumentType(target, type);
    Check(type[0] == '.' && type[4] == 0);
  }
  // The registry: the first byte picks one of 64 controls, more than it holds, so the
  // overflow is reached over a run; the same table can be found until it is replaced.
  void* control = reinterpret_cast<void*>(uintptr_t(size ? data[0] % 64 + 1 : 1));
  const char* expected = m.linkCount ? LinkTableTarget(table, m.links[0].start) : nullptr;
  RegisterLinkTable(control, table);
  if (m.linkCount) {
    const char* found = FindLinkTarget(control, m.links[0].start);
    Check(found == nullptr || found == expected);
  }
  if (size && data[0] >= 0xF0) ClearLinkRegistry();
  FreeMarkup(&m);
  return 0;
}
