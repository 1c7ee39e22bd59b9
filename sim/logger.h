// The KOVA logger emulator (placeholder until it lands).
#pragma once
