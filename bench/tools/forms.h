// The forms the timing tools run the kernels in: each vector instruction set
// the build compiled and this processor runs, best first, and the plain
// forms. Switching form between two timed runs lets one process time every
// form in turn, in the same minutes.
#pragma once

#include "image/vectorforms.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace benchforms {

struct CForm {
    std::string name;    // "AVX2", "AVX2/vector", ..., or "plain"
    std::int64_t target; // the Highway target, 0 for the plain forms
    // Every kernel in its vector form, also where the dispatch picks the
    // plain one for this set.
    bool bEveryVector = false;
};

// Every form this process can run, best first, the plain forms last.
inline std::vector<CForm> AllForms()
{
    std::vector<CForm> forms;
    for (std::int64_t target : vectorforms::Targets())
        forms.push_back({vectorforms::TargetName(target), target});
    forms.push_back({"plain", 0});
    return forms;
}

// The forms named in list ("all", or names joined by commas, in any order;
// a set's name with "/vector" after it is that set with every kernel in its
// vector form); an unknown name gives false and is left in unknown.
inline bool ParseForms(const std::string& list, std::vector<CForm>& forms, std::string& unknown)
{
    const std::vector<CForm> all = AllForms();
    forms.clear();
    if (list == "all") {
        forms = all;
        return true;
    }
    std::istringstream names(list);
    for (std::string name; std::getline(names, name, ',');) {
        const std::string suffix = "/vector";
        const bool every = name.size() > suffix.size() && name.ends_with(suffix);
        const std::string set = every ? name.substr(0, name.size() - suffix.size()) : name;
        bool found = false;
        for (const CForm& form : all)
            if (form.name == set && (form.target != 0 || !every)) {
                forms.push_back({name, form.target, every});
                found = true;
            }
        if (!found) {
            unknown = name;
            return false;
        }
    }
    return !forms.empty();
}

// Makes every kernel run in form: the vector forms of its instruction set,
// or the plain forms.
inline void UseForm(const CForm& form)
{
    vectorforms::SetEnabled(form.target != 0);
    vectorforms::SetEveryVectorForm(form.bEveryVector);
    vectorforms::UseOnly(form.target);
}

// Back to the best instruction set, vector forms on.
inline void UseBestForm()
{
    vectorforms::SetEnabled(true);
    vectorforms::SetEveryVectorForm(false);
    vectorforms::UseOnly(0);
}

} // namespace benchforms
