namespace tivra {}
