#pragma once

#include "bookfixture.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <optional>

// The text of a PDF by pdftotext -layout, pages separated by form feeds;
// nullopt when pdftotext is not installed.
std::optional<QString> pdfText(const QString &pdfPath);

// The text of each page.
QStringList pagesOf(const QString &text);

// How many times needle occurs in haystack.
int occurrences(const QString &haystack, const QString &needle);
