#pragma once
// Defaulting of the cloud.corvane.io/v1alpha1 kinds. Each fills defaults in
// place; registration with a scheme is done where the scheme is built.

#include "pkg/apis/cloud/v1alpha1/types.h"

namespace cv::apis::cloud::v1alpha1 {

void SetDefaults_PulsarInstance(PulsarInstance* obj);
void SetDefaults_PulsarCluster(PulsarCluster* obj);
void SetDefaults_Pool(Pool* obj);
void SetDefaults_PoolMember(PoolMember* obj);

}  // namespace cv::apis::cloud::v1alpha1
