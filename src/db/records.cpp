#include "db/records.h"

#include <nlohmann/json.hpp>

#include "db/record_fields.h"
#include "db/record_table.h"

namespace kavel {

#define KAVEL_WRITER(Type) \
  void to_json(nlohmann::ordered_json& j, const Type& r) { write_record(j, r); }

KAVEL_WRITER(Tag)
KAVEL_WRITER(Project)
KAVEL_WRITER(ProjectCommand)
KAVEL_WRITER(ProjectPort)
KAVEL_WRITER(TechStack)
KAVEL_WRITER(ProjectEnvVar)
KAVEL_WRITER(ProjectNote)
KAVEL_WRITER(NoteWithProject)
KAVEL_WRITER(WorkSession)
KAVEL_WRITER(CommandRun)
KAVEL_WRITER(Deployment)
KAVEL_WRITER(SuggestedCommand)
KAVEL_WRITER(DetectedTech)
KAVEL_WRITER(DetectedEnvVar)
KAVEL_WRITER(DockerService)
KAVEL_WRITER(DockerConfig)
KAVEL_WRITER(ProjectAnalysis)
KAVEL_WRITER(ScanCandidate)
KAVEL_WRITER(DiagnosticItem)
KAVEL_WRITER(PortUsage)
KAVEL_WRITER(DockerContainer)
KAVEL_WRITER(GitStatus)
KAVEL_WRITER(RescanSummary)
KAVEL_WRITER(RestoreSummary)

#undef KAVEL_WRITER

}  // namespace kavel
