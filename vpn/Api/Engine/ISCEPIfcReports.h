#pragma once

#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IPromptReports.h"

// What the certificate enrollment (SCEPIfc) reports to the engine and asks of it:
// the service and modes (the enrollment dialogue's among them), its notices, the
// enrollment prompt and the import warning, the enrolled certificate and the
// disconnect. ClientIfcInternal implements it. Its kinds are virtual bases, so the
// engine implements each once.
class ISCEPIfcReports : public virtual IEngineService,
                        public virtual INoticeReports,
                        public virtual IPromptReports,
                        public virtual IConnectionReports
{
};
