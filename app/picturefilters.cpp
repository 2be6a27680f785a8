/*
 * Turns the table of picture forms into name and pattern pairs for the file dialogs, keeping the
 * table's order.
 */
#include "picturefilters.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

CFilterList OpenFilters()
{
    CFilterList filters;
    std::string all;
    for (const CPictureFormInfo& info : PictureForms()) {
        all += (all.empty() ? "" : ";") + std::string(info.pszPatterns);
        filters.emplace_back(info.pszFilterName, info.pszPatterns);
    }
    // Inserted last because its joined pattern is complete only after the loop.
    filters.insert(filters.begin(), {LoadStringText(IDS_ALL_PICTURES), all});
    filters.emplace_back(LoadStringText(IDS_ALL_FILES), "*.*");
    return filters;
}

CFilterList SaveFilters(std::vector<EPictureForm>& forms)
{
    CFilterList filters;
    // Emptied first so that forms[i] matches filters[i] even when the caller's vector held
    // entries.
    forms.clear();
    for (const CPictureFormInfo& info : PictureForms())
        if (info.bWritable) {
            filters.emplace_back(info.pszFilterName, info.pszPatterns);
            forms.push_back(info.form);
        }
    return filters;
}
