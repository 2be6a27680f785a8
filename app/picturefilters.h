// The file types of the Open and Save As dialogs, from the table of picture
// forms.
#pragma once

#include "../formats/pictureform.h"

#include <string>
#include <utility>
#include <vector>

using CFilterList = std::vector<std::pair<std::string, std::string>>;

// "All Pictures" with every readable form, each form, then "All Files (*.*)".
CFilterList OpenFilters();
// The forms Imagora writes, BMP first; forms gets each type's form.
CFilterList SaveFilters(std::vector<EPictureForm>& forms);
