// The switches of the features a setup program may be built without (SetupFeature,
// format.h): most setups never use them, and every download of theirs would pay for the
// code. Each is TARNEL_WITH_<NAME>, 1 by default; the lean variants have them all at 0.
//
// A file that reads a switch is compiled twice, for the library and for the lean
// variants, so it is named in TARNEL_FEATURE_SOURCES (CMakeLists.txt; the test
// feature_sources finds every file that includes this header there). The switches guard
// only a feature's entry points; the code that those alone reach falls away when the
// program is linked.
#pragma once
#include <cstdint>

#include "format/format.h"

#ifndef TARNEL_WITH_COMPONENTS
#define TARNEL_WITH_COMPONENTS 1
#endif
#ifndef TARNEL_WITH_WEB
#define TARNEL_WITH_WEB 1
#endif
#ifndef TARNEL_WITH_UPGRADES
#define TARNEL_WITH_UPGRADES 1
#endif
#ifndef TARNEL_WITH_SCOPE
#define TARNEL_WITH_SCOPE 1
#endif
#ifndef TARNEL_WITH_LARGE
#define TARNEL_WITH_LARGE 1
#endif
#ifndef TARNEL_WITH_SCALES
#define TARNEL_WITH_SCALES 1
#endif
#ifndef TARNEL_WITH_BACKGROUND
#define TARNEL_WITH_BACKGROUND 1
#endif

// The features this program holds: const at namespace scope, so each file keeps its own.
constexpr bool WithComponents = TARNEL_WITH_COMPONENTS != 0;
constexpr bool WithWeb = TARNEL_WITH_WEB != 0;
constexpr bool WithUpgrades = TARNEL_WITH_UPGRADES != 0;
constexpr bool WithScope = TARNEL_WITH_SCOPE != 0;
constexpr bool WithLarge = TARNEL_WITH_LARGE != 0;
constexpr bool WithScales = TARNEL_WITH_SCALES != 0;
constexpr bool WithBackground = TARNEL_WITH_BACKGROUND != 0;
constexpr uint32_t HeldFeatures = (WithComponents ? uint32_t(FeatureComponents) : 0u) | (WithWeb ? uint32_t(FeatureWeb) : 0u) |
                                  (WithUpgrades ? uint32_t(FeatureUpgrades) : 0u) | (WithScope ? uint32_t(FeatureScope) : 0u) |
                                  (WithLarge ? uint32_t(FeatureLarge) : 0u) | (WithScales ? uint32_t(FeatureScales) : 0u) |
                                  (WithBackground ? uint32_t(FeatureBackground) : 0u);
constexpr uint32_t LackedFeatures = AllFeatures & ~HeldFeatures;  // 0 in the full program: its checks fold away
// The SetupInfo flags this program acts on: a lean one refuses an archive with the others
// at load, so it reads them as clear and the code behind them falls away.
constexpr uint32_t HeldFlags2(uint32_t flags2) { return flags2 & ~FeatureFlags2(LackedFeatures); }
constexpr uint32_t HeldLookFlags(uint32_t flags) { return WithBackground ? flags : flags & ~SetupBackgroundFlags; }
