// DevServer::populateDemo(): a small tree of folders and files of several kinds.
#include "demoassets.h"
#include "devserverprivate.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &root, const QString &rel, const QByteArray &content)
{
    // Since the slash is added here, lastIndexOf() below finds at least that one, and a plain name
    // such as "a.txt" makes just the root itself.
    const QString abs = root + u'/' + rel;
    QDir().mkpath(abs.left(abs.lastIndexOf(u'/')));
    QFile file(abs);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray minimalPdf(const QByteArray &text)
{
    // The text enters a PDF string literal unescaped, so its parentheses must balance, as in
    // "Dogovor No 17 (demo)", and it must hold no backslash.
    const QByteArray stream = "BT /F1 18 Tf 72 720 Td (" + text + ") Tj ET";
    // The position in this list fixes the object number (index 0 becomes "1 0 obj"), and
    // references such as "4 0 R" are written out by hand, so reordering means renumbering them.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, since the xref table must point at
        // its first byte; the first one is 9, the length of the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the head of the free list, hence size 6 for five objects. Each entry must be
    // exactly 20 bytes, which is why a space precedes the newline.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A few frames of MPEG-1 Layer III silence (128 kbit/s, 44.1 kHz) behind an ID3v2 title.
QByteArray silentMp3(const QString &title)
{
    // The leading byte declares the text as UTF-8; it counts towards the frame length, so
    // "Мелодия" gives 1 + 14 = 15.
    const QByteArray text = '\x03' + title.toUtf8();
    QByteArray frame = "TIT2";
    const quint32 len = quint32(text.size());
    // The second operand is a QByteArray so that + joins bytes; four plain chars would be added up
    // as integers.
    frame += char(len >> 24) + QByteArray(1, char(len >> 16)) + char(len >> 8) + char(len);
    frame += QByteArray(2, '\0') + text;
    const quint32 tagSize = quint32(frame.size());
    QByteArray mp3 = "ID3";
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    mp3 += QByteArray("\x04\x00\x00", 3);
    // The tag size is stored with seven bits per byte and leaves out the ten-byte header: 25
    // becomes 00 00 00 19 in hex.
    mp3 += char((tagSize >> 21) & 0x7f);
    mp3 += char((tagSize >> 14) & 0x7f);
    mp3 += char((tagSize >> 7) & 0x7f);
    mp3 += char(tagSize & 0x7f);
    mp3 += frame;
    // At this rate a frame takes 144 * 128000 / 44100 = 417 whole bytes, header included; 40 of
    // them last about one second.
    for (int i = 0; i < 40; ++i)
        mp3 += QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(417 - 4, '\0');
    return mp3;
}

} // namespace

void DevServer::populateDemo()
{
    DiskStore &disk = d->store();
    const QString root = disk.root();
    writeFile(root, u"Добро пожаловать.txt"_s,
              u"Это демонстрационный Диск локального сервера Nimbrel.\n"
              "Здесь можно создавать папки, загружать и публиковать файлы.\n"_s.toUtf8());
    writeFile(root, u"Документы/Заметки.txt"_s,
              u"Купить молоко\nПозвонить в бухгалтерию\nОтправить отчёт до пятницы\n"_s.toUtf8());
    writeFile(root, u"Документы/Договор.pdf"_s, minimalPdf("Dogovor No 17 (demo)"));
    writeFile(root, u"Документы/Отчёт за 2024.docx"_s, demoDocx());
    writeFile(root, u"Документы/Старый черновик.txt"_s, u"Черновик, который уже не нужен.\n"_s.toUtf8());
    writeFile(root, u"Фото/Закат.jpg"_s, demoJpeg(0));
    writeFile(root, u"Фото/Горы.jpg"_s, demoJpeg(1));
    writeFile(root, u"Музыка/Мелодия.mp3"_s, silentMp3(u"Мелодия"_s));
    writeFile(root, u"Проекты/README.md"_s, u"# Проекты\n\nРабочие материалы по годам.\n"_s.toUtf8());
    writeFile(root, u"Проекты/2024/План работ.txt"_s,
              u"1. Согласовать смету\n2. Начать работы\n3. Сдать объект\n"_s.toUtf8());
    writeFile(root, u"Проекты/2024/Исходники.zip"_s, demoZip());
    // The files above bypassed the store, so what it has cached must be dropped before it is asked
    // to resolve them.
    disk.invalidate();

    // Both steps share one try block: if the removal throws an HttpError, publishing is skipped
    // too and the plain files remain as the demo.
    try {
        disk.remove(disk.resolve(u"disk:/Документы/Старый черновик.txt"_s), false);
        disk.publish(disk.resolve(u"disk:/Фото/Закат.jpg"_s),
                     R"({"accesses":[{"macros":["all"],"rights":["read"]}]})");
    } catch (const DevWire::HttpError &) {
    }
}
