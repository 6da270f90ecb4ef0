#include "SoftwareRenderNode.h"

#include <QMatrix4x4>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGTransformNode>
#include <QVarLengthArray>

#include <cmath>

namespace tavrin::qml {

bool rendersInSoftware(const QQuickWindow* window)
{
    return window != nullptr && window->rendererInterface() != nullptr
        && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

QPainter* softwarePainter(QQuickWindow* window)
{
    if (!rendersInSoftware(window))
        return nullptr;
    return static_cast<QPainter*>(
        window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
}

QTransform shownTransform(const QSGRenderNode& node)
{
    QVarLengthArray<const QSGTransformNode*, 32> ancestors;
    for (const QSGNode* parent = node.parent(); parent != nullptr; parent = parent->parent()) {
        if (parent->type() == QSGNode::TransformNodeType)
            ancestors.append(static_cast<const QSGTransformNode*>(parent));
    }
    QTransform transform;
    for (auto ancestor = ancestors.rbegin(); ancestor != ancestors.rend(); ++ancestor)
        transform = (*ancestor)->matrix().toTransform() * transform;
    if (const QMatrix4x4* given = node.matrix(); given != nullptr) {
        const QTransform renderer = given->toTransform();
        const auto near = [](qreal a, qreal b) { return std::abs(a - b) < 0.01; };
        if (!near(renderer.dx(), transform.dx()) || !near(renderer.dy(), transform.dy())
            || !near(renderer.m11(), transform.m11()) || !near(renderer.m22(), transform.m22())
            || !near(renderer.m12(), transform.m12()) || !near(renderer.m21(), transform.m21()))
            return renderer;
    }
    return transform;
}

} // namespace tavrin::qml
