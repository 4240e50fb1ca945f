// Binary contents of the demo tree: two small photos and archives built on the spot.
#include "demoassets.h"

#include "zipwriter.h"

#include <QBuffer>

using namespace Qt::StringLiterals;

namespace {

// Each element is one long Base64 text made of adjacent literals that the language joins. The lone
// comma in the middle is what separates the two: without it everything would join into the first
// element and the second would be a null pointer. Lines may be split anywhere between characters,
// but none may be added, lost or reordered.
const char *const Photos[2] = {
    "/9j/4AAQSkZJRgABAQEAYABgAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdB"
    "RkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09P"
    "T09PT09PT09PT09PT0//wAARCAAwAEADASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAA"
    "AgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6"
    "Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXG"
    "x8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREA"
    "AgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5"
    "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPE"
    "xcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwC7vo31W8yjzK+a+rn0nMWd9G+q3mUeZR9X"
    "DmLO+jfVbzKPMo+rhzFnfRvqt5lHmUfVw5ir5lHmVW30b69r2Bz8xZ8yr9jpl3fJ5kSqsfOHc4B+nesffXo8CxrBGsBBiCgJ"
    "g5GMcc1z4heyS03M6lVxWhyF9pl3Yp5kqq0fGXQ5A+veqHmV306xtBIs5AiKkPk4GMc815xvow69qnpsFOq5LUs+ZR5lVt9G"
    "+uj2BpzFXzKPMqtvo317X1cw5iz5lbel+J7ixhEEsYuIlGEy2GX2zzx+Fc3vo31FTBxqK0lcTae50mqeJ7i+hMEUYt4mGHw2"
    "Wb2zxx+FYnmVW30b6KeDjTVoqwJpbFnzKPMqtvo31f1cfMf/2Q=="
    ,
    "/9j/4AAQSkZJRgABAQEAYABgAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdB"
    "RkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09P"
    "T09PT09PT09PT09PT0//wAARCAAwAEADASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAA"
    "AgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6"
    "Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXG"
    "x8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREA"
    "AgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5"
    "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPE"
    "xcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwDpPMo8yqvmUeZXdznnlrzKPMqjPcpBC0sm"
    "dqjsKILlJ4VljztYdxS9oPW1y95lHmVV8yjzKfOIteZR5lVfMo8yjnAqeZR5lVfMqteXRjj2ISHbuOwrk5winJ2RDqV39olE"
    "aHMadwepo027+zymNziN+5PQ1Soqbu9zt5Fy8p03mUeZWZZ3Rkj2OSXXue4qz5lVznFJOLsy15lHmVV8yjzKOcRTaYKpJ6Cq"
    "DuXcs3U06Ryxx2FMrKK01OujDlV3uFFFFUbCo5Rwy9RV9Zgygjoaz6fG5U47GpktNDGtDmV1uXvMo8yqvmUeZWPOcZ//2Q=="
};

// Builds the archive in memory. The buffer writes straight into the byte array through its
// pointer, so the array is declared first and outlives both the buffer and the writer. Entries are
// added in list order, which is why callers pass a list and not a map.
QByteArray zipOf(const QList<QPair<QString, QByteArray>> &entries)
{
    QByteArray archive;
    QBuffer buffer(&archive);
    buffer.open(QIODevice::WriteOnly);
    ZipWriter zip(&buffer);
    for (const auto &[name, data] : entries)
        zip.addData(name, data);
    // This must come after the last entry and before the return: a ZIP archive ends with a
    // directory of its entries, and readers look for it to find them.
    zip.finish();
    return archive;
}

} // namespace

// 0 selects the first photo and any other number, negative ones included, the second, so the index
// cannot leave the array.
QByteArray demoJpeg(int which)
{
    return QByteArray::fromBase64(QByteArray(Photos[which == 0 ? 0 : 1]));
}

// The folder src exists only as part of an entry name, with the forward slash that ZIP requires;
// no entry of its own is added for it. The contents are encoded as UTF-8.
QByteArray demoZip()
{
    return zipOf({{u"src/main.txt"_s, u"Главный модуль проекта.\n"_s.toUtf8()},
                  {u"README.txt"_s, u"Исходные материалы проекта 2024 года.\n"_s.toUtf8()}});
}

// A DOCX file is a ZIP package, and these are three parts that a reader follows in turn: the
// content types, the relationships, then the document they lead to. The document's name must agree
// in all of them: "/word/document.xml" in the type override, "word/document.xml" as the
// relationship target and as the entry name. Renaming it in one place only would leave a package
// that does not open as a document.
QByteArray demoDocx()
{
    // The defaults assign a type by file extension. The override is needed because the xml default
    // would label the main document as plain XML.
    const QByteArray types =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(</Types>)";
    const QByteArray rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)";
    // The u prefix on the first literal and the suffix on the last apply to the whole joined text,
    // so the Cyrillic is held as UTF-16 and then converted to the UTF-8 that the XML declaration
    // announces. Each w:p is a paragraph, with its text inside a run.
    const QByteArray document =
        u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        "<w:p><w:r><w:t>Отчёт за 2024 год</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>Все задачи года выполнены в срок.</w:t></w:r></w:p>"
        "</w:body></w:document>"_s.toUtf8();
    return zipOf({{u"[Content_Types].xml"_s, types}, {u"_rels/.rels"_s, rels}, {u"word/document.xml"_s, document}});
}
