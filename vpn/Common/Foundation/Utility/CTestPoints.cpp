/*
 * Defines the hook shared by the whole process; it starts null, so reach calls nothing.
 */
#include "Common/Foundation/Utility/CTestPoints.h"

std::atomic<CTestPoints::Hook> CTestPoints::sm_hook{nullptr};
