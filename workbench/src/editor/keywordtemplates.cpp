/*
 * Defines the eighteen keyword templates from which BuildInputPage makes one button each, in array
 * order. Each entry pairs a button's objectName ("bt" plus the keyword) and caption with a
 * skeleton text. The text is made of comment lines starting with "#" that describe the columns,
 * units and value types. Its last line holds only the keyword and a trailing blank, with no line
 * end after it. The lines are joined by CR LF, which InsertTemplate turns into LF before inserting
 * at the cursor, and EditorText restores on save.
 */
#include "keywordtemplates.h"

// The 18 in the type must match the header's declaration. More initializers than that will not
// compile. Fewer leave trailing entries with null pointers, and BuildInputPage still makes a
// button for each of them. The double braces are the aggregate std::array and its inner built-in
// array. The entries have static storage, so the click lambdas in BuildInputPage may keep
// references to them. Because the keyword line ends in a blank with no line end, inserting "btREC"
// on an empty line leaves the cursor right after "REC ", ready for values. Inserted inside a line,
// the rest of that line follows the keyword.
const std::array<TKeywordTemplate, 18> kKeywordTemplates = {{
    {"btPRN", "Projekt megnevezése",
     "# A projekt megnevezése\r\n"
     "#       (S)\r\n"
     "PRN "},
    {"btLSZ", "Légszennyezők neve",
     "# Vizsgálható légszennyező anyagok megnevezése (max 20 db)\r\n"
     "#     e1    e2    e3    e4    ...\r\n"
     "#     (S)   (S)   (S)   (S)    ...\r\n"
     "LSZ "},
    {"btKHE", "Határértékek",
     "# Környezeti határérték légszennyezőanyagonként\r\n"
     "#    [uq/m3]  [uq/m3]  [uq/m3]  [uq/m3]  ...\r\n"
     "#      (V)      (V)      (V)      (V)  ...\r\n"
     "KHE "},
    {"btHSZ", "Háttérszennyezettségek",
     "# Háttérszennyezettség légszennyezőanyagonként \r\n"
     "#    [uq/m3]  [uq/m3]  [uq/m3]  [uq/m3]  ...\r\n"
     "#      (V)      (V)      (V)      (V)  ...\r\n"
     "HSZ "},
    {"btPOF", "Pontforrás",
     "# Pontforrások definíciói\r\n"
     "#     id   x(EOV-Y)  y(EOV-X)   H    d     Q     Ts     tuzeles    üzemó.    e1       e2    "
     "...\r\n"
     "#             [m]       [m]    [m]  [m]  [m3/h]  [C]  nem/gaz/szen  [h]   [mg/m3]   [mg/m3] "
     "...\r\n"
     "#     (S)     (V)       (V)    (V)  (V)   (V)    (V)       (S)      (E)     (V)       (V)   "
     "...\r\n"
     "POF "},
    {"btVFF", "Vízszintes felületi forrás",
     "# Vízszintes felületi források definíciói (pl. salaktároló)\r\n"
     "#     id  sarokszám  x1(EOV-Y)  y1(EOV-X) ...  xn(EOV-Y)  yn(EOV-X)  H    üzemó.     e1      "
     "    e2       ...\r\n"
     "#           [db]        [m]       [m]     ...     [m]       [m]     [m]    [h]     [mg/s]    "
     "  [mg/s]     ...\r\n"
     "#     (S)   (E)         (V)       (V)     ...     (V)       (V)     (V)    (E)       (V)     "
     "    (V)      ...\r\n"
     "VFF "},
    {"btFFF", "Függőleges felületi forrás",
     "# Függőleges felületi források definíciói (pl. épülethomlokzat)\r\n"
     "#     id  x1(EOV-Y)  y1(EOV-X)  x2(EOV-Y)  y2(EOV-X)    H    HH     üzemó.     e1            "
     " e2       ...\r\n"
     "#            [m]        [m]        [m]        [m]      [m]   [m]     [h]   [mg/(m2*s)]   "
     "[mg/(m2*s)]   ...\r\n"
     "#     (S)    (V)        (V)        (V)        (V)      (V)   (V)     (E)       (V)           "
     " (V)      ...\r\n"
     "FFF "},
    {"btVOF", "Vonalforrás",
     "# Vonalforrások definíciói (pl. szállítószalag)\r\n"
     "#     id  x1(EOV-Y)  y1(EOV-X)  x2(EOV-Y)  y2(EOV-X)    H     üzemó.     e1           e2     "
     "  ...\r\n"
     "#            [m]        [m]        [m]        [m]      [m]     [h]    [mg/(m*s)]  [mg/(m*s)] "
     "  ...\r\n"
     "#     (S)    (V)        (V)        (V)        (V)      (V)     (E)       (V)         (V)     "
     "  ...\r\n"
     "VOF "},
    {"btREC", "Receptor rácshálózat",
     "# Receptor rácshálózat definíció\r\n"
     "#   xkit.   ykit.  dx   dy    észl. mag.   opció: középpontX  középpont Y\r\n"
     "#   [m]     [m]    [m]  [m]      [m]                  [m]         [m]\r\n"
     "#   (E)     (E)    (E)  (E)      (E)                  (V)         (V)\r\n"
     "REC "},
    {"btSZS", "Szélsebesség",
     "# Szélsebesség\r\n"
     "#    v      H \r\n"
     "#  [m/s]   [m]\r\n"
     "#   (V)    (V)\r\n"
     "SZS "},
    {"btELI", "Elszállítódás iránya",
     "# Elszállítódás iránya\r\n"
     "#   fok, É-hoz képest az óramutató járásával egyező irányban (K-felé) \r\n"
     "#     (E)\r\n"
     "ELI "},
    {"btKHM", "Környezeti hőmérséklet",
     "# Környezeti hőmérséklet\r\n"
     "#    Th\r\n"
     "#   Cfok\r\n"
     "#    (V)\r\n"
     "KHM "},
    {"btSTE", "Légköri stabilitás",
     "# Légköri stabilitási együttható\r\n"
     "#     p\r\n"
     "#    (V)\r\n"
     "STE "},
    {"btDOM", "Domborzati viszonyok",
     "# Domborzati viszonyok (sik/domb/hegy) \r\n"
     "#    (S)\r\n"
     "DOM "},
    {"btFER", "Felszíni érdesség",
     "# Felszíni érdesség\r\n"
     "#    [m] \r\n"
     "#    (V)\r\n"
     "FER "},
    {"btMET", "Éves meteorológia fájl",
     "# Éves meteorológia fájl\r\n"
     "#   fájlnév                                             opció: tizedes\r\n"
     "# (elérési úttal együtt, ha nem az akt. könyvtárban van)      (. vagy ,)\r\n"
     "#     (S)                                                         (S)\r\n"
     "MET "},
    {"btHMT", "Hatástáv. meteorológia fájl",
     "# Hatástáv meteorológia fájl\r\n"
     "#   fájlnév                                             opció: tizedes\r\n"
     "# (elérési úttal együtt, ha nem az akt. könyvtárban van)      (. vagy ,)\r\n"
     "#     (S)                                                         (S)\r\n"
     "HMT  "},
    {"btMIK", "Autom. mentési időköz",
     "# Automatikus mentési időköz\r\n"
     "#   perc\r\n"
     "#    (E)\r\n"
     "MIK "},
}};
