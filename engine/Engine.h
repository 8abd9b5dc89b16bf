#pragma once

// Everything the engine offers, for callers that want it all in one include.

#include "engine/ChannelFanOut.h"
#include "engine/Fft.h"
#include "engine/LevelMatchAndExport.h"
#include "engine/Limiter.h"
#include "engine/Loudness.h"
#include "engine/MasteringDriver.h"
#include "engine/Measure.h"
#include "engine/PhaseTimes.h"
#include "engine/Records.h"
#include "engine/ReferenceEq.h"
#include "engine/SpectrumBands.h"
#include "engine/Targets.h"
#include "engine/TruePeak.h"
