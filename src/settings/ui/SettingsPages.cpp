/*
 * Maps each page identifier to a newly built view of the matching class, so callers deal only with
 * the base type. Every view receives the same context and parent.
 */
#include "settings/ui/SettingsPages.h"

#include "settings/ui/CTMRPageView.h"
#include "settings/ui/DisplayPageView.h"
#include "settings/ui/GeneralPageView.h"
#include "settings/ui/ImportExportPageView.h"
#include "settings/ui/MousePageView.h"
#include "settings/ui/PETPageView.h"
#include "settings/ui/PresetsPageView.h"
#include "settings/ui/ProjectionPageView.h"
#include "settings/ui/QuantificationPageView.h"
#include "settings/ui/StoragePageView.h"

// The view is allocated with new and belongs to the parent; with a null parent the caller has to
// delete it.
SettingsPageView *makeSettingsPage(SettingsPage page, SettingsPageContext context, QWidget *parent)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a page added later.
    switch (page) {
    case SettingsPage::general:
        return new GeneralPageView(context, parent);
    case SettingsPage::display:
        return new DisplayPageView(context, parent);
    case SettingsPage::ctMR:
        return new CTMRPageView(context, parent);
    case SettingsPage::pet:
        return new PETPageView(context, parent);
    case SettingsPage::vrt:
        return new ProjectionPageView(context, parent);
    case SettingsPage::keys:
        return new MousePageView(context, parent);
    case SettingsPage::storage:
        return new StoragePageView(context, parent);
    case SettingsPage::io:
        return new ImportExportPageView(context, parent);
    case SettingsPage::quant:
        return new QuantificationPageView(context, parent);
    case SettingsPage::presets:
        return new PresetsPageView(context, parent);
    }
    // Reached only for a value outside the cases above; the plain base view has no sections and
    // shows an empty form.
    return new SettingsPageView(page, context, parent);
}
