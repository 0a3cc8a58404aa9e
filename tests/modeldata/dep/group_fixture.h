// Dependents' groups for the tests of the writers that take plot symbols from them: the DEP
// module filled directly with a few groups, all dependents and used dependents.
#pragma once

#include <string>
#include <vector>

#include "modeldata/dep/dependents.h"

namespace library_testing {

struct GroupDef {
    std::string name;
    int plot;
};

// DEP holds the groups, the group of each dependent (set "ALL") and of each used dependent
// (set "USED"); a dependent's group need not be one of the groups.
inline void set_dependent_groups(const std::vector<GroupDef>& groups, const std::vector<std::string>& all,
                                 const std::vector<std::string>& used) {
    DEP.DEP_NGRP = static_cast<int>(groups.size());
    DEP.DEP_GRPNAME.clear();
    DEP.DEP_GRPPLOT.clear();
    for (const GroupDef& g : groups) {
        DEP.DEP_GRPNAME.emplace_back(DEP_GROUP_LENGTH, g.name);
        DEP.DEP_GRPPLOT.push_back(g.plot);
    }
    DEP.DEP_NDEP = static_cast<int>(all.size());
    DEP.DEP_DEPGRP.clear();
    for (const std::string& g : all) DEP.DEP_DEPGRP.emplace_back(DEP_GROUP_LENGTH, g);
    DEP.DEP_NUSED = static_cast<int>(used.size());
    DEP.DEP_USEDGRP.clear();
    for (const std::string& g : used) DEP.DEP_USEDGRP.emplace_back(DEP_GROUP_LENGTH, g);
}

}  // namespace library_testing
