/*
 * Turns each file element into a row of five strings, the first taken from its parent element.
 */
#include "backupentries.h"

#include <QDomDocument>

#include "testfiles.h"

namespace cvtest {

QList<QStringList> recordedEntries(QString const& path) {
    QDomDocument document;
    // An unreadable path yields readFile's placeholder text, which holds no file elements, so the
    // list is then empty.
    document.setContent(readFile(path));
    QList<QStringList> entries;
    const QDomNodeList files = document.elementsByTagName("file");
    for (int i = 0; i < files.size(); ++i) {
        const QDomElement file = files.at(i).toElement();
        entries << QStringList{file.parentNode().toElement().attribute("guid"), file.attribute("name"),
                               file.attribute("hash"), file.attribute("cycle"), file.attribute("revision")};
    }
    return entries;
}

}  // namespace cvtest
