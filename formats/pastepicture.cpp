#include "pastepicture.h"

#include "decodelimits.h"
#include "picturefile.h"
#include "render24.h"

#include "../image/alphaplane.h"

#include <utility>

bool MakePastePicture(CDibImage& picture, std::string* reason)
{
    if (!picture.GetDibHandle() || picture.GetWidth() <= 0 || picture.GetHeight() <= 0) {
        if (reason)
            *reason = LibraryReason("Imagora", "the picture is empty");
        return false;
    }
    if (picture.Is24Bit() && picture.CanAccessPixels())
        return true;
    if (RenderTo24Bit(picture))
        return true;
    if (reason)
        *reason = LibraryReason("Imagora", "not enough memory for the picture as 24 bits");
    return false;
}

bool LoadPastePicture(const std::string& path, CDibImage& picture, std::string* reason)
{
    CPictureExtras extras;
    std::string why;
    if (!LoadPicture(path, picture, extras, &why) || !picture.GetDibHandle()) {
        if (reason)
            *reason = why.empty() ? LibraryReason("Imagora", path + " is not a picture Imagora opens") : why;
        return false;
    }
    if (!picture.SetAlpha(std::move(extras.alpha))) {
        if (reason)
            *reason = LibraryReason("Imagora", "out of memory");
        return false;
    }
    return MakePastePicture(picture, reason);
}
