// Archives: the zip reader on arbitrary bytes, every entry read (a few hundred at most), and,
// with the first byte odd, the inflater of the development tools' packages on the rest.
#include "FuzzSupport.h"

#include "engine/files/ZipFile.h"
#include "engine/files/ZipUtils.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        std::string source(reinterpret_cast<const char*>(data + 1), size - 1), dest;
        cc::ZipUtils::myUncompress(source, dest);
        return 0;
    }
    cc::ZipFile* zip = cc::ZipFile::createWithBuffer(data + 1, static_cast<unsigned long>(size - 1));
    if (!zip) return 0;
    int entries = 0;
    for (std::string name = zip->getFirstFilename(); !name.empty() && entries < 256;
         name = zip->getNextFilename(), ++entries) {
        if (!zip->fileExists(name)) std::abort(); // a listed entry must be found by its name
        ssize_t length = 0;
        unsigned char* bytes = zip->getFileData(name, &length);
        std::free(bytes);
    }
    delete zip;
    return 0;
}
