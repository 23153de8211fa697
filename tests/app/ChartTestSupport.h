#pragma once

// Shared by the application's tests on real charts: the logs beside the test
// program and the chart layers on the canvas by dataset and name.

#include "diagnostics/DebugLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsmaplayer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

namespace ChartTest
{
//! The text of a log beside the test program, after every channel is flushed.
inline QString logText( const QString &name )
{
  DebugLogger::instance()->flushAll();
  QFile file( QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs/" ) + name ) );
  return file.open( QIODevice::ReadOnly ) ? QString::fromUtf8( file.readAll() ) : QString();
}

inline int logCount( const QString &name, const QString &needle )
{
  return logText( name ).count( needle );
}

//! The dataset path a chart layer was built from (its features' "DATASET_ID").
inline QString datasetOf( const QgsMapLayer *layer )
{
  const auto *vector = qobject_cast<const QgsVectorLayer *>( layer );
  if ( !vector || vector->fields().indexOf( QStringLiteral( "DATASET_ID" ) ) < 0 )
    return QString();
  // Past any subset string: the filter may hide every feature.
  auto *provider = const_cast<QgsVectorLayer *>( vector )->dataProvider();
  const QString subset = provider->subsetString();
  if ( !subset.isEmpty() )
    provider->setSubsetString( QString() );
  QgsFeature feature;
  QgsFeatureRequest request;
  request.setLimit( 1 ).setFlags( QgsFeatureRequest::NoGeometry );
  QgsFeatureIterator it = provider->getFeatures( request );
  const QString path = it.nextFeature( feature ) ? feature.attribute( QStringLiteral( "DATASET_ID" ) ).toString() : QString();
  if ( !subset.isEmpty() )
    provider->setSubsetString( subset );
  return path;
}

//! The datasets of the chart layers in canvas order (top first), each once.
inline QStringList canvasDatasetOrder( const QList<QgsMapLayer *> &canvasLayers )
{
  QStringList order;
  for ( const QgsMapLayer *layer : canvasLayers )
  {
    const QString path = datasetOf( layer );
    if ( !path.isEmpty() && !order.contains( path ) )
      order << path;
  }
  return order;
}

inline QList<QgsVectorLayer *> chartLayersOf( const QList<QgsMapLayer *> &layers, const QString &path )
{
  QList<QgsVectorLayer *> result;
  for ( QgsMapLayer *layer : layers )
  {
    if ( datasetOf( layer ) == path )
      result << qobject_cast<QgsVectorLayer *>( layer );
  }
  return result;
}

inline QgsVectorLayer *layerNamed( const QList<QgsVectorLayer *> &layers, const QString &name )
{
  for ( QgsVectorLayer *layer : layers )
  {
    if ( layer->name() == name )
      return layer;
  }
  return nullptr;
}
} // namespace ChartTest
