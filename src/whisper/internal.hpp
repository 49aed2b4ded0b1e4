#pragma once
// The engine's inner passes, for tests and benchmarks: features, encoder, decoder, filters.
#include "whisper/compute.hpp"
#include "whisper/decode.hpp"
#include "whisper/mel.hpp"
#include "whisper/model.hpp"
#include "whisper/pool.hpp"
#include "whisper/whisper.hpp"
