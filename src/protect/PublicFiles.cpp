// SPDX-License-Identifier: MIT
#include "protect/PublicFiles.h"

#include <vector>

namespace protect {

namespace {

// A leading "./" or "/" names the top; the path below it is what is matched.
QString fromTop(QString glob)
{
    while (glob.startsWith(QLatin1String("./")))
        glob.remove(0, 2);
    while (glob.startsWith(u'/'))
        glob.remove(0, 1);
    return glob;
}

// The set at glob[at] == '[': whether c is in it, and where the set ends (after its ']'); end -1 when the
// '[' has no ']' and is a character of its own.
bool inSet(QStringView glob, qsizetype at, QChar c, qsizetype& end)
{
    qsizetype i = at + 1;
    const bool negated = i < glob.size() && (glob[i] == u'!' || glob[i] == u'^');
    if (negated)
        ++i;
    bool found = false;
    bool first = true;
    for (; i < glob.size(); ++i) {
        if (glob[i] == u']' && !first) {
            end = i + 1;
            return found != negated && c != u'/';
        }
        first = false;
        if (i + 2 < glob.size() && glob[i + 1] == u'-' && glob[i + 2] != u']') {
            found = found || (c >= glob[i] && c <= glob[i + 2]);
            i += 2;
        } else {
            found = found || c == glob[i];
        }
    }
    end = -1;
    return false;
}

} // namespace

namespace {

// Whether glob from g matches text from t; tried remembers the pairs that failed, so that stars cost at
// most the product of the two lengths.
bool matchFrom(QStringView glob, qsizetype g, QStringView text, qsizetype t, std::vector<char>& failed)
{
    const auto index = [&](qsizetype gi, qsizetype ti) { return size_t(gi * (text.size() + 1) + ti); };
    while (g < glob.size()) {
        if (failed[index(g, t)])
            return false;
        const QChar c = glob[g];
        if (c == u'*') {
            const bool crossesFolders = g + 1 < glob.size() && glob[g + 1] == u'*';
            qsizetype next = g;
            while (next < glob.size() && glob[next] == u'*')
                ++next;
            for (qsizetype k = t; k <= text.size(); ++k) {
                if (matchFrom(glob, next, text, k, failed))
                    return true;
                if (k < text.size() && text[k] == u'/' && !crossesFolders)
                    break;
            }
            failed[index(g, t)] = 1;
            return false;
        }
        if (t >= text.size())
            return false;
        qsizetype setEnd = -1;
        if (c == u'[') {
            const bool in = inSet(glob, g, text[t], setEnd);
            if (setEnd >= 0) {
                if (!in)
                    return false;
                g = setEnd;
                ++t;
                continue;
            }
        }
        if (c == u'?' ? text[t] == u'/' : c != text[t])
            return false;
        ++g;
        ++t;
    }
    return t == text.size();
}

} // namespace

bool glob_matches(QStringView glob, QStringView text)
{
    std::vector<char> failed(size_t((glob.size() + 1) * (text.size() + 1)), 0);
    return matchFrom(glob, 0, text, 0, failed);
}

PublicFiles::PublicFiles(const QStringList& globs)
{
    for (const QString& glob : globs)
        m_globs << fromTop(glob);
}

QString PublicFiles::check(const QStringList& globs)
{
    for (const QString& glob : globs) {
        if (fromTop(glob).isEmpty())
            return QStringLiteral("--public needs a file name or glob, not '%1'").arg(glob);
        if (fromTop(glob).split(u'/').contains(QStringLiteral("..")))
            return QStringLiteral("--public %1: a glob names files below the site's top, without '..'")
                .arg(glob);
    }
    return {};
}

bool PublicFiles::matches(const QString& pathBelowTop) const
{
    const QString name = pathBelowTop.section(u'/', -1);
    for (const QString& glob : m_globs) {
        if (glob_matches(glob, pathBelowTop) || glob_matches(glob, name))
            return true;
        // A folder the file lies in.
        for (qsizetype slash = pathBelowTop.indexOf(u'/'); slash >= 0;
             slash = pathBelowTop.indexOf(u'/', slash + 1)) {
            if (glob_matches(glob, QStringView(pathBelowTop).left(slash)))
                return true;
        }
    }
    return false;
}

} // namespace protect
