#include "gui/views/DeletePointsCommand.h"

#include "gui/views/TLLayerGraph.h"
#include "platform/log/TraceLog.h"

#include <utility>
#include <vector>

namespace kestro {

bool DeletePointsCommand::Do() {
    // A copy: removing a point also takes its column out of the selection.
    const std::vector<double> columns(graph->selection().begin(), graph->selection().end());
    for (const double column : columns) {
        std::pair<double, double> pixels;
        if (graph->pixelsOfColumn(column, pixels))
            graph->removePointAtColumn(column);
        else
            TraceLog::error("DeletePoints - can't find point");
    }
    graph->clearSelection();
    return true;
}

} // namespace kestro
