#pragma once
// Defaulting of the cloud.corvane.io/v1alpha2 set kinds. Each fills only
// absent or empty fields, in place; a present value (0 included) stays.

#include "pkg/apis/cloud/v1alpha2/types.h"

namespace cv::apis::cloud::v1alpha2 {

void SetDefaults_BookKeeperSet(BookKeeperSet* obj);
void SetDefaults_MonitorSet(MonitorSet* obj);
void SetDefaults_ZooKeeperSet(ZooKeeperSet* obj);

// The object functions the scheme runs: a kind's SetDefaults_<Kind>, and for
// a list that of every item, first to last.
void SetObjectDefaults_BookKeeperSet(BookKeeperSet* obj);
void SetObjectDefaults_BookKeeperSetList(BookKeeperSetList* list);
void SetObjectDefaults_MonitorSet(MonitorSet* obj);
void SetObjectDefaults_MonitorSetList(MonitorSetList* list);
void SetObjectDefaults_ZooKeeperSet(ZooKeeperSet* obj);
void SetObjectDefaults_ZooKeeperSetList(ZooKeeperSetList* list);

}  // namespace cv::apis::cloud::v1alpha2
