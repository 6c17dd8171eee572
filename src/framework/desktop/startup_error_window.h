#pragma once
// A plain GTK window that tells the user what is wrong with the catalogue;
// the page cannot run without it, so no web view is used.

#include "db/catalogue_problem.h"

namespace kavel::desktop {

// Shows the problem and returns when the user closes the window.
void run_problem_window(const CatalogueProblem& problem);

// Shows the notice beside the app's windows; it goes when the user closes it.
void show_notice_window(const CatalogueProblem& notice);

}  // namespace kavel::desktop
