// The descriptors' list, all_deliverables(), against the build's list of
// plug-ins (plugins/plugin_list.txt, handed in as PROX_PLUGIN_LIST), and
// each descriptor's arguments against its family and the gateway's needs.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deliverable.h"

namespace {

using namespace degree_prox::detail;

std::vector<std::string> build_list() {
  std::vector<std::string> names;
  std::stringstream list(PROX_PLUGIN_LIST);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

std::vector<Role> roles_of(const Deliverable& d) {
  std::vector<Role> roles;
  for (const Argument& a : d.arguments) roles.push_back(a.role);
  return roles;
}

TEST(DeliverableList, IsTheBuildListInItsOrder) {
  std::vector<std::string> names;
  for (const Deliverable* d : all_deliverables()) names.emplace_back(d->name);
  EXPECT_EQ(names, build_list());
}

TEST(DeliverableList, FindsEachByName) {
  for (const Deliverable* d : all_deliverables()) EXPECT_EQ(deliverable_named(d->name), d);
  EXPECT_EQ(deliverable_named("noprox"), nullptr);
  EXPECT_EQ(deliverable_named(""), nullptr);
}

// The gateway reads each role at one place: the family's roles, each once,
// in the order the plug-ins have always taken them, the seed last and
// optional; an argument is named as its role is.
TEST(DeliverableList, ArgumentsAreTheFamilysRoles) {
  const std::vector<Role> given_degree = {Role::A,    Role::B,    Role::degrees,
                                          Role::unused, Role::n,  Role::rho,
                                          Role::beta, Role::exponent, Role::seed};
  const std::vector<Role> rank_driven = {Role::A,    Role::B,    Role::n,          Role::alpha,
                                         Role::rho,  Role::beta, Role::edge_count, Role::seed};
  for (const Deliverable* d : all_deliverables()) {
    SCOPED_TRACE(d->name);
    EXPECT_EQ(roles_of(*d), d->family == Family::given_degree ? given_degree : rank_driven);
    EXPECT_EQ(d->required_arguments, static_cast<int>(d->arguments.size()) - 1);
    for (const Argument& a : d->arguments) EXPECT_STREQ(a.name, role_name(a.role));
    EXPECT_EQ(d->tables != nullptr, d->family == Family::given_degree);
    EXPECT_EQ(position_of(*d, Role::threads), -1);
  }
}

TEST(DeliverableList, NamesAreDistinct) {
  std::vector<std::string> names;
  for (const Deliverable* d : all_deliverables()) names.emplace_back(d->name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
