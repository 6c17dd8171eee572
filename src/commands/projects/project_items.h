#pragma once
// The rows that hang below a project: its commands, ports, technology
// stacks, environment variable names and deployments. Each command locks
// `Db` for its whole statement sequence; failures throw AppError.

#include <string>
#include <utility>
#include <vector>

#include "db/db.h"
#include "db/records.h"

namespace kavel {

std::vector<ProjectCommand> list_project_commands(Db& db, int64_t project_id);
int64_t create_project_command(Db& db, int64_t project_id, const CommandInput& input);
void update_project_command(Db& db, int64_t id, const CommandInput& input);
void delete_project_command(Db& db, int64_t id);

std::vector<ProjectPort> list_project_ports(Db& db, int64_t project_id);
int64_t add_project_port(Db& db, int64_t project_id, uint16_t port, const std::string& label);
void delete_project_port(Db& db, int64_t id);
// Every project's ports by port number, each with its project's name.
std::vector<std::pair<ProjectPort, std::string>> list_all_ports(Db& db);

std::vector<TechStack> list_tech_stacks(Db& db, int64_t project_id);

std::vector<ProjectEnvVar> list_project_env_vars(Db& db, int64_t project_id);
// Records found variables by key, all or none: existing rows get is_set and
// source, new keys are inserted; nothing is deleted.
void sync_env_vars(Db& db, int64_t project_id, const std::vector<DetectedEnvVar>& vars);

std::vector<Deployment> list_deployments(Db& db, int64_t project_id);
int64_t create_deployment(Db& db, int64_t project_id, const DeploymentInput& input);
void update_deployment(Db& db, int64_t id, const DeploymentInput& input);
void delete_deployment(Db& db, int64_t id);

}  // namespace kavel
