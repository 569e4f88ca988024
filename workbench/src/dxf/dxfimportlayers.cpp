#include "dxfimportlayers.h"

#include "dxfimportreader.h"

bool ReadStandardStart(TDxfFile& file) {
    file.ReadPair();
    return file.GroupCode == u"0" || file.GroupValue == u"SECTION" || file.GroupCode == u"999";
}

QStringList ScanLayers(TDxfFile& file) {
    QStringList layers;
    // A layer-table entry (0, "LAYER") arms the scan; its next name group
    // (code 2) is the layer's name. The table's own header (0, "TABLE") and
    // (2, "LAYER") therefore adds nothing.
    bool armed = false;
    while (!file.AtEnd() && !(file.GroupCode == u"2" && file.GroupValue == u"ENTITIES")) {
        file.ReadPair();
        if (file.GroupCode == u"0" && file.GroupValue == u"LAYER") {
            armed = true;
        } else if (armed && file.GroupCode == u"2") {
            layers << file.GroupValue;
            armed = false;
        }
    }
    return layers;
}
